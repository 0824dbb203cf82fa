#include "utils/text/closest_path.hpp"

#include "utils/text/ascii_case.hpp"

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace qorvex {

namespace {

std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The last `levels` levels of a path ("oscs/0/freq" for 3), without slashes around.
std::string lastLevels(const std::string& path, std::size_t levels) {
  std::size_t start = path.size();
  for (std::size_t found = 0; found < levels && start > 0; ++found) {
    const std::size_t slash = path.rfind('/', start - 1);
    if (slash == std::string::npos) return path;
    start = slash;
  }
  return boost::algorithm::trim_left_copy_if(path.substr(start), [](char c) { return c == '/'; });
}

}  // namespace

std::string closestNodePath(const std::string& query, const std::vector<std::string>& paths, std::size_t maxEdits) {
  const std::string wanted =
      asciiLowerCopy(boost::algorithm::trim_copy_if(query, [](char c) { return c == '/'; }));
  const std::size_t levels = static_cast<std::size_t>(std::count(wanted.begin(), wanted.end(), '/')) + 1;
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& path : paths) {
    const std::size_t d = editDistance(wanted, asciiLowerCopy(lastLevels(path, levels)));
    if (best.empty() || d < bestDistance || (d == bestDistance && path.size() < best.size())) {
      best = path;
      bestDistance = d;
    }
  }
  return bestDistance <= maxEdits ? best : std::string();
}

}  // namespace qorvex
