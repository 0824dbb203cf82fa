// Writes compiled-program images of every device type and mode, built from
// hand-made inputs, with a JSON manifest of what each must hold, for the
// independent readers of tests/python/cadl_elf.
// Usage: elf_image_samples OUTPUT_DIRECTORY
#include "qxAWG/qxAWGCompilerLib/backend/program_image.hpp"

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

using qorvex::awg::AsmEntry;
using qorvex::awg::AsmList;
using qorvex::awg::ElfWaveform;
using qorvex::awg::ProgramImageInput;

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return bytes;
}

ElfWaveform waveform(const std::string& name, std::uint64_t address, std::size_t size, std::int32_t index,
                     std::uint8_t seed) {
  ElfWaveform w;
  w.name = name;
  w.address = address;
  w.waveIndex = index;
  w.length = size / 2;
  w.encoded = pattern(size, seed);
  w.encodedSize = size;
  return w;
}

AsmList programList() {
  AsmList list;
  auto add = [&](std::int32_t op, std::int32_t line, std::string label = {}) {
    AsmEntry e;
    e.instruction.opcode = op;
    e.instruction.label = std::move(label);
    e.line = line;
    list.push_back(std::move(e));
  };
  add(qorvex::awg::opLabel, 1, "start");
  add(qorvex::awg::asOpcode(qorvex::awg::opcode::addi), 2);
  add(qorvex::awg::opNone, 3);
  add(qorvex::awg::asOpcode(qorvex::awg::opcode::st), 3);
  add(qorvex::awg::asOpcode(qorvex::awg::opcode::jmp), 4, "start");
  return list;
}

ProgramImageInput base(std::uint32_t deviceType, const std::string& fileName, const AsmList& list) {
  ProgramImageInput in;
  in.deviceType = deviceType;
  in.loadAddress = 0;
  in.machineWords = {0x41000005, 0xf6100022, 0xfe000000, 0};
  in.finalList = &list;
  in.elfFileName = "/tmp/out/" + fileName;
  in.sourceFileName = "prog.cadl";
  in.source = "// a program\nwhile (true) {\n  playWave(w);\n}\n";
  for (int i = 0; i < 200; ++i) in.source += "// line " + std::to_string(i) + "\n";
  in.listing = "start:\n\taddi R1, R0, 5\n\tst R1, 34\n\tjmp start\n";
  in.nodeWrites = {{16, 1}, {24, 2}};
  in.waveSelectSummary = 0xfffffffe;
  in.anyAuxOutput = true;
  in.waveformIndex = "{\"waveforms\":[]}\n";
  return in;
}

void write(const std::filesystem::path& dir, const std::string& name, const ProgramImageInput& in,
           boost::json::array& manifest, const std::string& mode) {
  const auto bytes = qorvex::awg::writeProgramImage(in);
  std::ofstream(dir / (name + ".elf"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  boost::json::array waves;
  for (const auto& w : in.waveforms) {
    std::string hex;
    for (const auto b : w.encoded) {
      static constexpr char digits[] = "0123456789abcdef";
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    waves.push_back({{"name", w.name}, {"address", w.address}, {"index", w.waveIndex}, {"used", w.used},
                     {"length", w.length}, {"placeholder", w.placeholder}, {"size", w.encodedSize},
                     {"bytes", hex}});
  }
  boost::json::array options;
  for (const auto& o : in.requiredOptions) options.push_back(boost::json::string(o));
  manifest.push_back({{"name", name},
                      {"file", name + ".elf"},
                      {"mode", mode},
                      {"device_type", in.deviceType},
                      {"load_address", in.loadAddress},
                      {"wave_memory_start", in.waveMemoryStart},
                      {"compressed", in.compressSources},
                      {"source", in.source},
                      {"listing", in.listing},
                      {"elf_file_name", in.elfFileName},
                      {"words", boost::json::value_from(in.machineWords)},
                      {"waveforms", waves},
                      {"sample_rate_section", in.usesDeviceSampleRate},
                      {"sample_rate", in.usesDeviceSampleRate ? in.sampleRate : 0.0},
                      {"trigger_mode", in.externalTriggerMode},
                      {"required_options", options}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: elf_image_samples OUTPUT_DIRECTORY\n";
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  const auto list = programList();
  boost::json::array manifest;

  // Absolute images: back to back, a 100-byte gap (64 after alignment), an
  // unused and an empty waveform that get no sections.
  for (const auto type : {1u, 4u}) {
    auto in = base(type, "abs" + std::to_string(type) + ".elf", list);
    in.loadAddress = 0x20000;
    in.waveMemoryStart = 0x40;
    in.compressSources = type == 4;
    in.waveforms.push_back(waveform("w_second", 0x40 + 128 + 100, 64, 1, 3));
    in.waveforms.push_back(waveform("w_first", 0x40, 128, 0, 1));
    auto unused = waveform("w_unused", 0x400, 64, 2, 5);
    unused.used = false;
    in.waveforms.push_back(unused);
    auto empty = waveform("w_empty", 0x500, 0, 3, 6);
    empty.length = 0;
    in.waveforms.push_back(empty);
    in.waveforms.push_back(waveform("w_far", 0x1000, 192, 4, 9));
    in.externalTriggerMode = type == 1 ? 1 : 0;
    write(dir, "absolute_" + std::to_string(type) + (in.compressSources ? "_compressed" : ""), in, manifest,
          "absolute");
  }

  // Mapped images: wave index order, a placeholder without bytes.
  for (const auto type : {2u, 8u, 16u, 32u}) {
    auto in = base(type, "mapped" + std::to_string(type) + ".elf", list);
    in.waveforms.push_back(waveform("w_b", 0x1000, 256, 1, 2));
    in.waveforms.push_back(waveform("w_a", 0x0, 128, 0, 4));
    auto placeholder = waveform("w_placeholder", 0x2000, 0, 2, 0);
    placeholder.placeholder = true;
    placeholder.length = 512;
    placeholder.encodedSize = 1024;
    in.waveforms.push_back(placeholder);
    in.compressSources = type == 32;
    in.usesDeviceSampleRate = type == 16;
    in.sampleRate = 2.0e9;
    if (type == 32) {
      in.externalTriggerMode = 2;
      in.requiredOptions = {"RTR", "DIG"};
      in.waveFileNames = {"waves/a.csv", "b.txt"};
    }
    write(dir, "mapped_" + std::to_string(type) + (in.compressSources ? "_compressed" : ""), in, manifest, "mapped");
  }

  std::ofstream(dir / "manifest.json") << boost::json::serialize(manifest) << '\n';
  return 0;
}
