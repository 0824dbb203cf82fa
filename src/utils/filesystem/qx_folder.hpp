#pragma once
// User folders, directory creation and access checks.
//
// Linux in place of the platform's known folders: the user's data folder is
// <home>/Documents and the settings folder <home>/.config, with <home> taken
// from the password database (getpwuid; HOME is not read: it may be unset or
// point elsewhere under sudo, services and test runners). Both are created
// when missing.
//
// QORVEX_TEST_HOME names a folder that stands in for <home>, so that tests
// never write into the real one. A setuid or setgid process ignores it.
#include <boost/filesystem/path.hpp>

#include <string>

namespace qorvex {

class QxFolder {
public:
  enum DirectoryType : int {
    userData = 0,      // <home>/Documents
    userSettings = 1,  // <home>/.config
    program = 2,       // the parent of the folder that holds the program
    programAlt = 3,    // the same as program
  };

  // UTF-8 text of the folder. Types 0 and 1 throw QXException when the folder
  // cannot be found or created; types 2 and 3 throw a system error when the
  // program location cannot be read; any other value throws
  // std::runtime_error "Unknown directory type.".
  static std::string qxFolder(DirectoryType type);
  // The same folder, not created: for defaults that only a later save uses.
  static std::string qxFolderPath(DirectoryType type);
};

namespace detail {
// The effective user's home directory from the password database; empty
// when unknown.
boost::filesystem::path homeDirectory();
// The test stand-in when QORVEX_TEST_HOME names one, else homeDirectory().
boost::filesystem::path userHome();
// qxFolderPath for types 0 and 1 below a given home (for tests).
boost::filesystem::path qxFolderPathIn(const boost::filesystem::path& home, QxFolder::DirectoryType type);
// qxFolder for types 0 and 1 below a given home (for tests).
std::string qxFolderIn(const boost::filesystem::path& home, QxFolder::DirectoryType type);
}  // namespace detail

// base [/ "Qorvex" unless base is "/data" or "/settings"] / "Tessra" / subFolder [/ further].
boost::filesystem::path userFolderPath(const std::string& subFolder, const std::string& base,
                                       const std::string& further = std::string());

// Creates the directory with all missing parents and checks that files can be
// created in it (with a uniquely named probe file that is created exclusively
// and removed; no existing file is touched). Throws QXException 0x8011.
void makeDirectories(const boost::filesystem::path& directory);

// Whether the file can be written. An existing file is opened for appending
// and left as it was (neither truncated nor deleted); a missing one is
// created exclusively and removed again.
bool canWriteFile(const boost::filesystem::path& file);

// Once per process: Boost.Filesystem converts narrow path texts as UTF-8.
void initPathLocale();

// Appends the UTF-8 text to the path as one more component.
void appendNarrowToPath(boost::filesystem::path& path, const std::string& utf8);

}  // namespace qorvex
