#pragma once
// The text templates of the ZView and SXM writers: all lines but the last
// form the header, the last line is the row template. Placeholders have the
// form ${name}; unknown ones stay in the text.
#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorvex {

struct SaveTemplate {
  std::string header;
  std::string row;
};

// A template file is one the user edits: larger ones are refused unread.
inline constexpr std::uint64_t kMaxSaveTemplateBytes = std::uint64_t{1} << 20;

// The user's template folder: settings folder / ... / "WebServer" (not created).
boost::filesystem::path saveTemplateDirectory();
SaveTemplate parseSaveTemplate(std::istream& in);
SaveTemplate parseSaveTemplateText(std::string_view text);
// The template of file `path`, first written from `defaultText` when missing
// or a cut copy of it (empty included). A template whose row is blank is
// refused (QXException naming the file): it would save no data; so is a file
// of more than kMaxSaveTemplateBytes.
SaveTemplate loadSaveTemplate(std::string_view defaultText, const boost::filesystem::path& path, bool binary);
// Writes `text` beside `path` and renames it into place: whole or not at all.
void createDefaultSaveTemplate(std::string_view text, const boost::filesystem::path& path, bool binary);

// A template text cut once into literal runs and the placeholders of a fixed
// list, so that filling it is one pass that copies pieces: its cost grows
// with the text and the values, never with their product. Placeholders not
// in the list stay in the text as written.
class TemplatePieces {
public:
  TemplatePieces() = default;
  TemplatePieces(std::string_view text, std::span<const std::string_view> names);
  // Appends the text to `out`, placeholder k replaced by values[k].
  void fill(std::string& out, std::span<const std::string> values) const;
  // Whether placeholder k occurs (values of others need not be made).
  bool uses(std::size_t k) const { return k < used_.size() && used_[k]; }

private:
  // Twelve bytes a piece: a template of short placeholders has about two
  // pieces for every nine bytes of text, and a save reads them all per row.
  struct Piece {
    std::uint32_t begin = 0;
    std::uint32_t length = 0;
    std::int32_t field = -1;  // -1: the literal text_[begin, begin + length)
  };
  std::string text_;
  std::vector<Piece> pieces_;
  std::vector<bool> used_;
};

// Replaces every occurrence of `placeholder` in `text` by `value`.
void replaceAll(std::string& text, std::string_view placeholder, std::string_view value);

}  // namespace qorvex
