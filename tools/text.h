// Small text helpers shared by the tool's commands: lower case and
// "did you mean".
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace kessrond_tool {

// The string with ASCII letters in lower case.
inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The candidate closest to `word` (ignoring case) when it is close enough
// to be a likely misspelling; empty otherwise.
std::string Suggest(const std::string& word, const std::vector<std::string>& candidates);
// " (did you mean 'X'?)" or "".
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace kessrond_tool
