#pragma once
// The text templates of the ZView and SXM writers: all lines but the last
// form the header, the last line is the row template. Placeholders have the
// form ${name}; unknown ones stay in the text.
#include <boost/filesystem/path.hpp>

#include <istream>
#include <string>
#include <string_view>

namespace qorvex {

struct SaveTemplate {
  std::string header;
  std::string row;
};

// The user's template folder: settings folder / ... / "WebServer" (not created).
boost::filesystem::path saveTemplateDirectory();
SaveTemplate parseSaveTemplate(std::istream& in);
SaveTemplate parseSaveTemplateText(std::string_view text);
// The template of file `path`, first written from `defaultText` when missing
// or a cut copy of it (empty included). A template whose row is blank is
// refused (QXException naming the file): it would save no data.
SaveTemplate loadSaveTemplate(std::string_view defaultText, const boost::filesystem::path& path, bool binary);
// Writes `text` beside `path` and renames it into place: whole or not at all.
void createDefaultSaveTemplate(std::string_view text, const boost::filesystem::path& path, bool binary);

// Replaces every occurrence of `placeholder` in `text` by `value`.
void replaceAll(std::string& text, std::string_view placeholder, std::string_view value);

}  // namespace qorvex
