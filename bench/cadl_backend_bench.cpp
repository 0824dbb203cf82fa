// Cadl back-end speed, each figure beside a baseline measured in the same run:
// - optimizer, assembler and ELF image of a 32768-instruction BriskSG list and
//   of a 1000-waveform program, beside parsing a Cadl source of the same size
//   (the evaluator that turns source into such lists is not part of this
//   library yet, so parsing stands for the front half);
// - register packing at 1k, 8k and 32k virtual registers (per-register time,
//   compared with the 1k run);
// - the assembler on 10^6 records beside a loop packing the same fields
//   without checks;
// - writing and reading an image with 16000 waveforms beside one write of the
//   same bytes.
#include "qxAWG/qxAWGCompilerLib/backend/asm_commands.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/asm_optimizer.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/awg_assembler.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/program_image.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/parse_context.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/parser.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

namespace {

using namespace qorvex::awg;

const DeviceConstants& brisk() {
  static const auto constants = getDeviceConstants(deviceBriskSG);
  return constants;
}

// A program-like list: loops with plays, node writes and constants, about
// `instructions` real instructions with fresh virtual registers throughout.
AsmList programList(std::size_t instructions) {
  AsmCommands c(deviceBriskSG);
  AsmList list;
  std::int32_t next = 1;
  auto add = [&](AsmList l) {
    for (auto& e : l) list.push_back(std::move(e));
  };
  std::size_t block = 0;
  while (list.size() < instructions) {
    const auto counter = next++;
    add(c.addi(counter, 0, 10));
    const auto top = "loop" + std::to_string(block);
    list.push_back(c.label(top));
    const auto address = next++;
    add(c.addi(address, 0, static_cast<std::int32_t>(0x1000 * (block % 64))));
    const auto length = next++;
    add(c.addi(length, 0, 1024));
    list.push_back(c.wvf(address, length, 3));
    const auto value = next++;
    add(c.addi(value, 0, static_cast<std::int32_t>(block * 977)));
    list.push_back(c.st(value, 17));
    list.push_back(c.trap());
    add(c.addi(counter, counter, -1));
    list.push_back(c.brnz(counter, top, 0));
    ++block;
  }
  list.push_back(c.end());
  return list;
}

std::vector<Assembler> recordsOf(const AsmList& list) {
  std::vector<Assembler> out;
  out.reserve(list.size());
  for (const auto& e : list)
    if (e.instruction.opcode != opNone) out.push_back(e.instruction);
  return out;
}

std::string cadlOfLines(std::size_t lines) {
  std::string text = "var n;\n";
  for (std::size_t i = 0; i < lines; ++i) text += "repeat (10) { playWave(w); setInt(\"x\", " + std::to_string(i) + "); }\n";
  return text;
}

std::vector<ElfWaveform> waveforms(std::size_t count, std::size_t bytes) {
  std::vector<ElfWaveform> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i].name = "w" + std::to_string(i);
    out[i].address = static_cast<std::uint64_t>(i) * bytes;
    out[i].waveIndex = static_cast<std::int32_t>(i);
    out[i].length = bytes / 2;
    out[i].encoded.assign(bytes, static_cast<std::uint8_t>(i));
    out[i].encodedSize = bytes;
  }
  return out;
}

ProgramImageInput imageInput(std::vector<std::uint32_t> words, std::vector<ElfWaveform> waves) {
  ProgramImageInput in;
  in.deviceType = deviceBriskSG;
  in.machineWords = std::move(words);
  in.waveforms = std::move(waves);
  in.elfFileName = "bench.elf";
  in.source = "// bench\n";
  return in;
}

// --- stages of a large program, and the parse baseline ---

void BM_Parse32kProgramBaseline(benchmark::State& state) {
  // About four instructions per source line once evaluated.
  const auto text = cadlOfLines(32768 / 12);
  ParseContext context;
  for (auto _ : state) {
    context.reset();
    benchmark::DoNotOptimize(parse(text, context));
  }
}
BENCHMARK(BM_Parse32kProgramBaseline)->Unit(benchmark::kMillisecond);

void BM_Optimize32kProgram(benchmark::State& state) {
  const auto list = programList(32768);
  for (auto _ : state) {
    AsmOptimizer optimizer(brisk(), 0xff);
    benchmark::DoNotOptimize(optimizer.optimize(optimizer.removeUnreachable(list)));
  }
}
BENCHMARK(BM_Optimize32kProgram)->Unit(benchmark::kMillisecond);

void BM_Assemble32kProgram(benchmark::State& state) {
  AsmOptimizer optimizer(brisk(), 0xff);
  const auto records = recordsOf(optimizer.optimize(programList(32768)));
  for (auto _ : state) {
    AWGAssembler assembler(brisk());
    assembler.assembleAsmList(records);
    benchmark::DoNotOptimize(assembler.machineWords().data());
  }
}
BENCHMARK(BM_Assemble32kProgram)->Unit(benchmark::kMillisecond);

void BM_Elf32kProgram(benchmark::State& state) {
  AsmOptimizer optimizer(brisk(), 0xff);
  AWGAssembler assembler(brisk());
  assembler.assembleAsmList(recordsOf(optimizer.optimize(programList(32768))));
  const auto in = imageInput(assembler.machineWords(), {});
  for (auto _ : state) benchmark::DoNotOptimize(writeProgramImage(in));
}
BENCHMARK(BM_Elf32kProgram)->Unit(benchmark::kMillisecond);

void BM_Elf1000Waveforms(benchmark::State& state) {
  const auto in = imageInput({0x40000000, 0}, waveforms(1000, 2048));
  for (auto _ : state) benchmark::DoNotOptimize(writeProgramImage(in));
}
BENCHMARK(BM_Elf1000Waveforms)->Unit(benchmark::kMillisecond);

// --- register packing: per-register time against the 1k run ---

AsmList shortLivedValues(std::size_t registers) {
  AsmCommands c(deviceBriskSG);
  AsmList list;
  for (std::size_t r = 1; r <= registers; ++r) {
    list.push_back(c.ld(static_cast<std::int32_t>(r), 5));
    list.push_back(c.st(static_cast<std::int32_t>(r), 6));
  }
  return list;
}

void BM_RegisterPacking(benchmark::State& state) {
  const auto registers = static_cast<std::size_t>(state.range(0));
  const auto list = shortLivedValues(registers);
  for (auto _ : state) {
    AsmOptimizer optimizer(brisk(), AsmOptimizer::passRegisters);
    benchmark::DoNotOptimize(optimizer.optimize(list));
  }
  state.counters["ns_per_register"] =
      benchmark::Counter(static_cast<double>(registers), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_RegisterPacking)->Arg(1024)->Arg(8192)->Arg(32768)->Unit(benchmark::kMillisecond);

// --- assembler against unchecked packing ---

std::vector<Assembler> millionRecords() {
  std::vector<Assembler> records;
  records.reserve(1000000);
  for (std::size_t i = 0; i < 1000000; ++i) {
    Assembler r;
    r.opcode = asOpcode(opcode::addi);
    r.regA = static_cast<std::int32_t>(i % 15 + 1);
    r.regC = static_cast<std::int32_t>(i % 7);
    r.immediates = {static_cast<std::uint32_t>(i & 0x7ffff)};
    records.push_back(std::move(r));
  }
  return records;
}

void BM_UncheckedPackingBaseline(benchmark::State& state) {
  const auto records = millionRecords();
  std::vector<std::uint32_t> words;
  for (auto _ : state) {
    words.clear();
    words.reserve(records.size());
    for (const auto& r : records)
      words.push_back(static_cast<std::uint32_t>(r.opcode) | static_cast<std::uint32_t>(r.regA) << 24 |
                      static_cast<std::uint32_t>(r.regC) << 20 | (r.immediates[0] & 0xfffffu));
    benchmark::DoNotOptimize(words.data());
  }
}
BENCHMARK(BM_UncheckedPackingBaseline)->Unit(benchmark::kMillisecond);

// The compile driver hands its final records over; the copy made for each
// run here stands outside the measurement.
void BM_AssembleMillionRecords(benchmark::State& state) {
  const auto records = millionRecords();
  for (auto _ : state) {
    state.PauseTiming();
    auto handed = records;
    auto assembler = std::make_unique<AWGAssembler>(brisk());
    state.ResumeTiming();
    assembler->assembleAsmList(std::move(handed));
    benchmark::DoNotOptimize(assembler->machineWords().data());
    state.PauseTiming();
    assembler.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AssembleMillionRecords)->Unit(benchmark::kMillisecond);

// --- image of 16000 waveforms written and read, against one write ---

void BM_WriteBytesBaseline(benchmark::State& state) {
  const auto bytes = writeProgramImage(imageInput({0x40000000, 0}, waveforms(16000, 512)));
  for (auto _ : state) {
    std::ostringstream out;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(out.tellp());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WriteBytesBaseline)->Unit(benchmark::kMillisecond);

void BM_WriteAndRead16000Waveforms(benchmark::State& state) {
  const auto in = imageInput({0x40000000, 0}, waveforms(16000, 512));
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = writeProgramImage(in);
    std::ostringstream out;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    size = bytes.size();
    const ElfReader reader(std::move(bytes), "bench.elf");
    benchmark::DoNotOptimize(reader.waveformSections().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteAndRead16000Waveforms)->Unit(benchmark::kMillisecond);

// What the figure above pays besides the image code: a fresh buffer of the
// image's size alive while the stream grows. On a loaded machine the
// allocator hands these pages back between iterations and every iteration
// faults them in again; compare the figure above with this one, and the
// write and read halves below with the plain write.
void BM_CopyAndStreamBaseline(benchmark::State& state) {
  const auto bytes = writeProgramImage(imageInput({0x40000000, 0}, waveforms(16000, 512)));
  for (auto _ : state) {
    auto copy = bytes;
    std::ostringstream out;
    out.write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
    benchmark::DoNotOptimize(out.tellp());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CopyAndStreamBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The two halves of the figure above, alone.
void BM_Write16000WaveformsOnly(benchmark::State& state) {
  const auto in = imageInput({0x40000000, 0}, waveforms(16000, 512));
  for (auto _ : state) benchmark::DoNotOptimize(writeProgramImage(in));
}
BENCHMARK(BM_Write16000WaveformsOnly)->Unit(benchmark::kMillisecond);

void BM_Read16000WaveformsOnly(benchmark::State& state) {
  const auto bytes = writeProgramImage(imageInput({0x40000000, 0}, waveforms(16000, 512)));
  for (auto _ : state) {
    const ElfReader reader(std::span<const std::uint8_t>(bytes), "bench.elf");
    benchmark::DoNotOptimize(reader.waveformSections().size());
  }
}
BENCHMARK(BM_Read16000WaveformsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
