#pragma once
// Node-path templates of an AWG program upload: the ELF data node, the upload
// progress node and the enable node, for each kind of sequencer.
#include <array>
#include <string_view>

namespace qorvex::tables {

struct AwgUploadPaths {
  std::string_view elfData;
  std::string_view elfProgress;
  std::string_view enable;
};

constexpr AwgUploadPaths awgUploadPaths{"/$device$/awgs/$index$/elf/data", "/$device$/awgs/$index$/elf/progress",
                                        "/$device$/awgs/$index$/enable"};
constexpr AwgUploadPaths qaGeneratorUploadPaths{"/$device$/qachannels/$index$/generator/elf/data",
                                                "/$device$/qachannels/$index$/generator/elf/progress",
                                                "/$device$/qachannels/$index$/generator/enable"};
constexpr AwgUploadPaths sgAwgUploadPaths{"/$device$/sgchannels/$index$/awg/elf/data",
                                          "/$device$/sgchannels/$index$/awg/elf/progress",
                                          "/$device$/sgchannels/$index$/awg/enable"};

}  // namespace qorvex::tables
