// Mutation fuzzer for the readers of user files: MAT files, settings XML,
// calibration JSON (".cal"), waveform text files and ELF images. Feeds damaged variants
// of built-in seeds (and of files given on the command line) to one reader
// for a given time, and prints the cases run, the peak RSS, the slowest case
// and the largest time and memory per input byte. A reader may refuse an
// input only with its own exception family; anything else is a finding and
// ends the run with status 1. Meant for the sanitizer build:
//   reader_fuzz mat|settings|calibration|wavetext|elf SECONDS [SEED_FILE...]
// (QORVEX_FUZZ_SEED: the mutations' random seed).
#include "modules/impedance/calib_binary_image.hpp"
#include "modules/impedance/calib_trace_json.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_writer.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_text_file.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"
#include "qxInterface/qxCore/save/mat/mat_reader.hpp"
#include "qxInterface/qxCore/settings/settings_document.hpp"
#include "utils/exception/qx_exception.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (GCC installs no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
void __sanitizer_set_death_callback(void (*callback)());
}
#define READER_FUZZ_HEAP_HOOKS 1
#endif

namespace {

using Bytes = std::string;

// Heap bytes in use and their peak since the last reset (sanitizer builds).
std::atomic<std::int64_t> heapNow{0};
std::atomic<std::int64_t> heapPeak{0};
#ifdef READER_FUZZ_HEAP_HOOKS
void onMalloc(const volatile void*, std::size_t size) {
  const std::int64_t now = heapNow += static_cast<std::int64_t>(size);
  std::int64_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
}
void onFree(const volatile void* p) {
  heapNow -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(p));
}
#endif

// The case being read, kept for a crash: the sanitizer's death callback
// writes it out, so that a crash leaves its input behind.
const std::string* currentInput = nullptr;
std::string currentReader;
[[maybe_unused]] void saveCurrentInput() {
  if (currentInput == nullptr) return;
  std::ofstream("reader_fuzz_crash." + currentReader, std::ios::binary) << *currentInput;
}

// --- seeds ---------------------------------------------------------------------

// A level-5 file of one 1x2 double "a" (more, e.g. Octave's -v6 and -v7
// files, come from the command line).
std::vector<Bytes> matSeeds() {
  Bytes b(116, ' ');
  b.replace(0, 10, "MATLAB 5.0");
  b.append(8, '\0');
  b += std::string("\x00\x01IM", 4);
  const auto put32 = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put32(14);  // miMATRIX
  put32(64);
  put32(6), put32(8), put32(6), put32(0);  // array flags: double
  put32(5), put32(8), put32(1), put32(2);  // dimensions 1 x 2
  put32((1u << 16) | 1), b += std::string("a\0\0\0", 4);  // name, small element
  put32(9), put32(16);
  const double values[2] = {1.0, 2.0};
  b.append(reinterpret_cast<const char*>(values), sizeof values);
  return {b};
}

std::vector<Bytes> settingsSeeds() {
  std::string nodes;
  for (int i = 0; i < 40; ++i)
    nodes += "<demods><ch" + std::to_string(i) + "><rate>1674</rate><order>3</order></ch" + std::to_string(i) +
             "></demods>\n    ";
  return {
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings format=\"6\">\n  <head>\n    <version>23.2</version>\n"
      "    <revision>41338</revision>\n    <modified>1700000000</modified>\n  </head>\n"
      "  <deviceSettings deviceType=\"VarnLI\" deviceSerial=\"dev1\">\n    <options><option>PID</option></options>\n"
      "    <nodes>\n    " +
          nodes +
          "<v vectortype=\"uint8\">1,2,3</v><s vectortype=\"6\">text &amp; &#65;</s>"
          "<c complextype=\"double\"><real>1</real><imag>2</imag></c><!-- note --><![CDATA[x]]>\n"
          "    </nodes>\n  </deviceSettings>\n</settings>\n",
      "<settings><deviceSettings><nodes><a/><b x='1' y=\"2\">t</b></nodes></deviceSettings></settings>"};
}

std::vector<Bytes> calibrationSeeds() {
  qorvex::ImpedanceCalibrationData d;
  d.mode = 7;
  d.device = "dev3100";
  d.comment = "seed";
  d.points = 21;
  d.compDelay = {1e-9, 2e-9};
  d.setDefaultFreqLimits();
  for (int k = 0; k < 2; ++k) {
    qorvex::ImpedanceCalibrationTrace t("", 21);
    t.voltageRanges = {3};
    t.currentRanges = {0.01F};
    t.frequency.clear();
    for (int i = 0; i < 21; ++i) t.frequency.push_back(1000.0 + 450.0 * i);
    t.zShort.assign(21, {0.5, 0.1});
    t.zOpen.assign(21, {1e9, -1e7});
    t.zLoad.assign(21, {1000, 1});
    d.traces.push_back(t);
  }
  std::vector<std::uint8_t> text;
  qorvex::writeCalibTraceJSON(d, text);
  return {Bytes(text.begin(), text.end())};
}

std::vector<Bytes> waveTextSeeds() {
  return {"0.1,0.2\n0.3;0.4\r\n0.5 \t0.6\n", "% Time (s),Ch1,Ch2\n0.0,0.5,-0.5\n1e-9,0.25,0.75\n",
          "% Time (s);Value\n-1e-9;1\n0;2\n1e-9;3\n-1e-9;4\n0;5\n1e-9;6\n", "1\n0\n0x7FFC\n3\n",
          "0.1 0.2 0.3\n0.4 0.5 0.6\n% comment\n", "0.5 % peak\r-0.5\r"};
}

std::vector<Bytes> elfSeeds() {
  std::vector<Bytes> seeds;
  qorvex::awg::ElfWriter writer(2);
  writer.addText({0x12345678u, 0x9abcdef0u, 3u, 4u});
  const std::uint32_t version[4] = {0x00010203u, 0x54534554u, 65000u, 0};
  writer.addSection(".version_bin", version, sizeof(version));
  if (const auto image = writer.image()) seeds.emplace_back(image->begin(), image->end());
  // Many sections whose names differ in length and share their tails, so
  // that damage to the name table and the section count meets the sort of
  // the names.
  qorvex::awg::ElfWriter many(2);
  many.addText({1u, 2u});
  for (int i = 0; i < 48; ++i) {
    const std::uint32_t word = static_cast<std::uint32_t>(i);
    many.addSection(".wf" + std::string(static_cast<std::size_t>(i % 7), 'x') + std::to_string(47 - i), &word,
                    sizeof(word));
  }
  if (const auto image = many.image()) seeds.emplace_back(image->begin(), image->end());
  return seeds;
}

// --- readers -------------------------------------------------------------------

struct Reader {
  std::vector<Bytes> seeds;
  std::string dictionary;  // bytes the mutations like to insert
  std::function<void(const Bytes&)> read;  // throws only its family, else the case is a finding
};

Reader makeReader(const std::string& name) {
  if (name == "mat") {
    return {matSeeds(), std::string("\x00\x01\x02\x05\x06\x09\x0e\x0f\x10\x7f\x80\xffIMxa", 16),
            [](const Bytes& b) {
              const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
              try {
                (void)qorvex::readMatBytes(bytes);
              } catch (const qorvex::QXException&) {
              }
            }};
  }
  if (name == "settings") {
    return {settingsSeeds(), "<>/!?=\"'&;#x[]-aZ \n:",
            [](const Bytes& b) {
              try {
                (void)qorvex::parseSettingsText(b, "fuzz.xml");
              } catch (const qorvex::QXException&) {
              }
            }};
  }
  if (name == "calibration") {
    return {calibrationSeeds(), "{}[],:\"\\0123456789.eE+-tfn HEADERTRACES",
            [](const Bytes& b) {
              try {
                const auto data = qorvex::parseCalibFileJSON(std::vector<std::uint8_t>(b.begin(), b.end()), "dev3100");
                std::vector<std::uint8_t> image;
                qorvex::writeCalibBinaryData(data, image);
              } catch (const qorvex::QXException&) {
              }
            }};
  }
  if (name == "wavetext") {
    return {waveTextSeeds(), "0123456789.,;% \t\r\nexX-+()Time (s)",
            [](const Bytes& b) {
              const auto constants = qorvex::awg::getDeviceConstants(qorvex::awg::deviceVarnLI);
              qorvex::awg::Waveform w(constants, "w", qorvex::awg::Waveform::kindFile);
              w.file = std::make_shared<qorvex::awg::Waveform::File>("fuzz.csv");
              try {
                qorvex::awg::parseWaveformText(b, w, qorvex::awg::deviceVarnLI);
              } catch (const qorvex::awg::CsvException&) {
              }
            }};
  }
  if (name == "elf") {
    return {elfSeeds(), std::string("\x00\x01\x02\x04\x08\x10\x20\x40\x7f\x80\xff", 11),
            [](const Bytes& b) {
              const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
              try {
                const qorvex::awg::ElfReader elf(bytes, "fuzz");
                for (const auto& s : elf.sections()) (void)s.data.size();
              } catch (const qorvex::awg::ElfException&) {
              }
            }};
  }
  return {};
}

// --- mutations -----------------------------------------------------------------

constexpr std::size_t maxInput = std::size_t{8} << 20;

Bytes mutate(Bytes b, const std::string& dictionary, std::mt19937_64& random) {
  const auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
  const int edits = 1 + static_cast<int>(random() % 6);
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = pick(b.size() + 1);
    switch (random() % 8) {
      case 0: if (at < b.size()) b[at] = static_cast<char>(b[at] ^ (1 << (random() % 8))); break;
      case 1: b.insert(at, 1, dictionary[pick(dictionary.size())]); break;
      case 2: if (at < b.size()) b.erase(at, 1 + pick(16)); break;
      case 3: b.resize(at); break;  // truncation
      case 4: if (at < b.size()) b[at] = static_cast<char>(random()); break;
      case 5: {  // a slice repeated many times: sizes grow, costs show their slope
        if (at >= b.size()) break;
        const std::size_t length = 1 + pick(std::min<std::size_t>(64, b.size() - at));
        const Bytes slice = b.substr(at, length);
        const std::size_t times = 1 + pick(std::max<std::size_t>(1, (maxInput / 4) / length));
        Bytes grown;
        grown.reserve(b.size() + slice.size() * times);
        grown.append(b, 0, at);
        for (std::size_t i = 0; i < times; ++i) grown += slice;
        grown.append(b, at, Bytes::npos);
        b.swap(grown);
        break;
      }
      case 6: {  // a slice copied elsewhere
        if (b.empty()) break;
        const std::size_t from = pick(b.size());
        const Bytes slice = b.substr(from, 1 + pick(256));
        b.insert(at, slice);
        break;
      }
      default: b.insert(at, 1, static_cast<char>(random())); break;
    }
    if (b.size() > maxInput) b.resize(maxInput);
  }
  return b;
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: reader_fuzz mat|settings|calibration|wavetext|elf SECONDS [SEED_FILE...]\n";
    return 2;
  }
  const std::string name = argv[1];
  Reader reader = makeReader(name);
  if (!reader.read) {
    std::cerr << "unknown reader " << name << "\n";
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    reader.seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
#ifdef READER_FUZZ_HEAP_HOOKS
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
  __sanitizer_set_death_callback(saveCurrentInput);
#endif
  currentReader = name;
  const auto seconds = std::chrono::seconds(std::atol(argv[2]));
  // QORVEX_FUZZ_SEED picks other mutations than the fixed default; printed,
  // so that a finding can be run again.
  const char* seedText = std::getenv("QORVEX_FUZZ_SEED");
  const std::uint64_t randomSeed = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 20261215;
  std::mt19937_64 random(randomSeed);
  std::vector<Bytes> corpus = reader.seeds;
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t cases = 0;
  std::uint64_t largest = 0;
  double slowest = 0;
  std::size_t slowestSize = 0;
  double worstTimePerByte = 0;  // seconds per byte, inputs of 4 KiB and more
  std::size_t worstTimeSize = 0;
  double worstHeapPerByte = 0;  // peak heap bytes per input byte, inputs of 4 KiB and more
  std::size_t worstHeapSize = 0;
  std::int64_t worstHeap = 0;
  // The seeds as they are first (so "reader_fuzz NAME 0 FILE" measures one
  // file), then their mutations until the time is up.
  std::size_t seedsLeft = corpus.size();
  while (seedsLeft > 0 || std::chrono::steady_clock::now() - start < seconds) {
    const Bytes input = seedsLeft > 0 ? corpus[corpus.size() - seedsLeft--]
                                      : mutate(corpus[random() % corpus.size()], reader.dictionary, random);
    heapPeak = heapNow.load();
    const std::int64_t heapBefore = heapNow.load();
    const auto t0 = std::chrono::steady_clock::now();
    currentInput = &input;
    try {
      reader.read(input);
    } catch (const std::exception& e) {
      std::cerr << "FINDING: " << name << " threw outside its family on " << input.size() << " bytes (random seed "
                << randomSeed << "): " << e.what() << "\n";
      std::ofstream("reader_fuzz_finding." + name, std::ios::binary) << input;
      return 1;
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::int64_t heap = heapPeak.load() - heapBefore;
    ++cases;
    largest = std::max<std::uint64_t>(largest, input.size());
    if (took > slowest) slowest = took, slowestSize = input.size();
    if (input.size() >= 4096) {
      const double perByte = took / static_cast<double>(input.size());
      if (perByte > worstTimePerByte) worstTimePerByte = perByte, worstTimeSize = input.size();
      const double heapPerByte = static_cast<double>(heap) / static_cast<double>(input.size());
      if (heapPerByte > worstHeapPerByte) worstHeapPerByte = heapPerByte, worstHeapSize = input.size(), worstHeap = heap;
    }
    // Keep some inputs to go deeper; small ones, so that cases stay quick.
    if (input.size() < 65536 && random() % 16 == 0) {
      if (corpus.size() < 256) corpus.push_back(input);
      else corpus[random() % corpus.size()] = input;
    }
  }
  std::cout << "reader " << name << " (random seed " << randomSeed << "): " << cases << " cases in " << seconds.count()
            << " s, largest input " << largest
            << " bytes, peak RSS " << peakRssKiB() / 1024 << " MiB\n"
            << "  slowest case " << slowest * 1e3 << " ms on " << slowestSize << " bytes\n"
            << "  worst time per byte (inputs >= 4 KiB) " << worstTimePerByte * 1e9 << " ns/byte on " << worstTimeSize
            << " bytes\n";
  // Without the sanitizer's allocator hooks the heap is not followed: all zero.
  std::cout << "  worst peak heap per byte (inputs >= 4 KiB) " << worstHeapPerByte << " (" << worstHeap << " bytes on "
            << worstHeapSize << " bytes)\n";
  return 0;
}
