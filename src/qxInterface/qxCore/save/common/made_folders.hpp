#pragma once
// The folders one save created, so that a failed save can take back those it
// left empty. A folder that existed before, or that holds anything, stays.
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <string>
#include <vector>

namespace qorvex {

class MadeFolders {
public:
  // Creates `folder` with every missing level; notes the levels it made.
  void create(const boost::filesystem::path& folder, boost::system::error_code& ec);
  // Removes the noted levels that are empty, deepest first, and forgets them.
  void removeEmpty() noexcept;
  // Takes over the levels `other` made (they are removed with this one's).
  void add(const MadeFolders& other) { made_.insert(made_.begin(), other.made_.begin(), other.made_.end()); }
  // The save kept something: its folders are no longer its own to remove.
  void forget() noexcept { made_.clear(); }
  bool any() const noexcept { return !made_.empty(); }

private:
  std::vector<std::string> made_;  // deepest first
};

}  // namespace qorvex
