#pragma once
// How every result writer names its numbered folders and files:
// directory / base_NNN / stem_NNNNN.ext. Base names arrive decoded once
// (module saving decodes "save/filename"); decoding here again would let an
// encoded "&#47;" become a path separator, so the names are only escaped
// and made safe as one path component.
#include <cstdint>
#include <string>

namespace qorvex {

// One file-name component: "/", "\" and NUL become "_"; "." and ".." become
// "_". Everything else is kept.
std::string safeNameComponent(std::string name);

// The node path without leading and trailing "/", every "/" and "." as "_".
std::string makeFileStem(std::string path);
// base + "_" + counter in at least five digits + "." + extension.
std::string makeNumberedFileName(std::string base, std::uint64_t counter, const std::string& extension);
// base + "_" + index in at least three digits. The one function for the
// folders that module saving reserves and the writers fill.
std::string makeNumberedFolderName(std::string base, std::uint64_t index);

// Texts of a chunk header's grid settings; unknown values give the first text
// but "off" for the mode, which gives "nearest".
const char* gridModeText(std::uint32_t mode);
const char* gridOperationText(std::uint32_t operation);
const char* gridDirectionText(std::uint32_t direction);

}  // namespace qorvex
