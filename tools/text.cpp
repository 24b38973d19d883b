/*
 * Finds a likely intended name for a mistyped word by taking the candidate with the smallest edit
 * distance, and words it as a suffix for an error message.
 */
#include "tools/text.h"

#include <algorithm>
#include <vector>

namespace kessrond_tool {
namespace {

// Edit distance with adjacent swaps counted as one edit.
std::size_t Distance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] is the distance between the first i characters of a and the first j of b; the swap
  // case reads two rows back, so two rolling rows would not do.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // "ab" to "ba" costs 1 here instead of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

}  // namespace

std::string Suggest(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string w = Lower(word);
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    const std::size_t d = Distance(w, Lower(c));
    // Strictly less, so the earlier candidate wins a tie.
    if (best.empty() || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  // One edit in a short word, two in a longer one, a third in a long one.
  const std::size_t allowed = w.size() <= 4 ? 1 : w.size() <= 10 ? 2 : 3;
  // The typed word's length sets the limit: "blr" allows one edit, enough for "blur".
  return !best.empty() && bestDistance <= allowed ? best : "";
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string s = Suggest(word, candidates);
  return s.empty() ? "" : " (did you mean '" + s + "'?)";
}

}  // namespace kessrond_tool
