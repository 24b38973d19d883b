// Small text helpers shared by the tool's commands.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace kessrond_tool {

// The string with ASCII letters in lower case.
inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What follows the last '.' of the file name in lower case, or "" where the
// last part of the path has no '.'.
inline std::string Extension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot + 1));
}

}  // namespace kessrond_tool
