// kessrond apply FILTER IN OUT [name=value ...] [options]: one filter on one
// image file, written as another.
#pragma once

#include <string>
#include <vector>

namespace kessrond_tool {

// What the tool reads and writes, and how it treats an existing OUT (part
// of kessrond --help and apply --help).
extern const char kImageFilesHelp[];

// The help line of --keep-opaque (apply and video).
extern const char kKeepOpaqueHelp[];

// The whole command (ARGS without the command word); returns the exit status.
int Apply(const std::string& exeDir, const std::vector<std::string>& args);

}  // namespace kessrond_tool
