#pragma once
// The device settings document: a "settings" root with a "head" naming the
// writing build and one "deviceSettings" entry per device, whose "nodes"
// element tree mirrors the node paths. Held as a Boost property tree.
#include "utils/filesystem/whole_file.hpp"

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qorvex {

using SettingsTree = boost::property_tree::ptree;

// Files come from users: larger or deeper documents are refused before parsing.
inline constexpr std::uintmax_t kMaxSettingsFileBytes = 64u << 20;  // 64 MiB
inline constexpr std::size_t kMaxSettingsNesting = 256;             // element levels
// Elements, attributes and comments of one document. Each takes some
// hundred bytes in the tree (and as long to build), so a 64 MiB file of tiny
// elements would take gigabytes; a device has some thousand settings nodes,
// so this leaves room for files of dozens of devices.
inline constexpr std::size_t kMaxSettingsNodes = 500'000;
// Memory of a parse, beside the text: at most 100 times the text size plus
// 16 MiB. A node costs up to kSettingsNodeBytes in the parser's document and
// the tree together, and the text is held some kSettingsTextCopies times
// over, so a text may hold no more nodes than fit that bound: a settings
// file, at 15 bytes and more a node, never comes near it; a text of
// attributes without values (3 bytes a node) does.
inline constexpr std::size_t kSettingsMemoryMultiple = 100;
inline constexpr std::size_t kSettingsMemoryConstant = 16u << 20;
inline constexpr std::size_t kSettingsNodeBytes = 400;
inline constexpr std::size_t kSettingsTextCopies = 4;
// The nodes a text of `textBytes` may hold: within kMaxSettingsNodes and the
// memory bound above.
std::size_t maxSettingsNodes(std::size_t textBytes);

struct SettingsBuildVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t revision = 0;
};

// Creates or updates "settings" (format 6) and its "head"; returns "settings".
SettingsTree& writeSettingsHeader(SettingsTree& document, const SettingsBuildVersion& version);

// With a "settings" element: its first child `key` whose attribute
// `attribute` equals `value` ("unknown" when absent). Without (older layout):
// the first child `key` of the root. Null when there is none.
SettingsTree* findDeviceSettings(SettingsTree& document, const std::string& key, const std::string& attribute,
                                 const std::string& value);

// The element path below "nodes" of a node path of `device`: segments before
// the first one that is neither empty nor the device dropped, "ch" in front
// of segments that begin with a digit, joined by ".". Empty when the path's
// second segment names another device (compared byte for byte).
std::optional<std::string> settingsElementPath(const std::string& nodePath, const std::string& device);
// The same for a path as the data server lists it: both compared in lower
// case, so the result is exactly what the writer produced for the node.
std::optional<std::string> listedPathToElementPath(const std::string& listedPath, const std::string& device);

// Parses settings XML text (whitespace trimmed). Refuses texts beyond the
// size, nesting or node-count limits and document type declarations (no
// entity is ever declared or expanded beyond the predefined and numeric
// ones) before anything is built, with a QXException "Unable to read
// settings file <source>: <reason>"; parse errors read the same way.
SettingsTree parseSettingsText(const std::string& text, const std::string& source);

// Reads a settings file: an empty tree when nothing exists at the path.
// A file that exists but cannot be read or parsed throws QXException
// "Unable to read settings file <path>: <reason>".
SettingsTree ptreeFromFile(const boost::filesystem::path& file);

// Writes the document as XML (two-space indentation, "utf-8") to a temporary
// file beside the target and renames it over the target. Any failure removes
// the temporary file, leaves the target as it was and throws QXException
// "Unable to write to file <path>: <system's reason>".
void ptreeToFile(const SettingsTree& document, const boost::filesystem::path& file);

namespace detail {
// Seam for tests: the write(2) used for settings files (null: write(2) itself).
using SettingsWriteFunction = WholeFileWrite;
SettingsWriteFunction& settingsWriteFunction();
}  // namespace detail

}  // namespace qorvex
