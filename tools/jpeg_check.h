// A JPEG read through to its end marker, for the damage the image
// library's decoder does not report: it stops at the last row, before the
// warnings a damaged end gives ("Corrupt JPEG data: 3 extraneous bytes
// before marker 0xd9", "Premature end of JPEG file").
#pragma once

#include <cstddef>
#include <string>

namespace kessrond_tool {

// Decodes the whole file at an eighth of its size (every bit of the
// compressed data is still read); false with the decoder's first warning
// or error about damaged data in `problem`. Warnings that mean no damage
// (an unknown JFIF version, an unknown Adobe colour transform) pass.
bool JpegReadsCleanly(const void* data, std::size_t size, std::string& problem);

}  // namespace kessrond_tool
