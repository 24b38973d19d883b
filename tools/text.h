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

}  // namespace kessrond_tool
