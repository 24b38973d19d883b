// Paths as the tool's commands take them apart, with std::filesystem.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "tools/text.h"

namespace kessrond_tool {

// The directory part of a path: "." when it has none ("a.png"), "/" for a
// file at the root.
inline std::string DirName(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

// The last part of a path ("" when it ends in '/').
inline std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// What follows the last '.' of the file name in lower case, or "" where it
// has none (".png" alone is a name, as the shell and file managers see it).
inline std::string Extension(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  return ext.empty() ? "" : Lower(ext.substr(1));
}

// mkdir -p: false with one line in `error` naming the directory.
[[nodiscard]] inline bool MakeDirectories(const std::string& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec && !std::filesystem::is_directory(dir, ec))
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) error = "cannot create directory '" + dir + "': " + ec.message();
  return !ec;
}

}  // namespace kessrond_tool
