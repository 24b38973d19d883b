// `kessrond video`: a filter or a per-frame script on every frame of a
// video or an image sequence, with parameters that change over the clip.
// ffmpeg decodes and encodes in two child processes joined to this one by
// raw BGRA pipes; decoding, filtering and encoding overlap.
#pragma once

#include <string>
#include <vector>

namespace kessrond_tool {

// The whole command; returns the exit status.
int Video(const std::string& exeDir, const std::vector<std::string>& args);

// Its usage text (also part of kessrond --help).
extern const char kVideoUsage[];

}  // namespace kessrond_tool
