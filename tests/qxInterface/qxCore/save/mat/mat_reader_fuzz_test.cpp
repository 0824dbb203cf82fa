// Seeded mutations of files we write and of compressed files as Octave
// writes them: every input reads or raises QXException. Run in the
// address-sanitizer build, these also show no memory fault.
#include "qxInterface/qxCore/save/mat/mat_conversion.hpp"
#include "qxInterface/qxCore/save/mat/mat_reader.hpp"
#include "support/param_names.hpp"
#include "support/save_fixture/save_fixture_cases.hpp"
#include "utils/exception/qx_exception.hpp"
#include "mat_bytes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace qorvex {
namespace {

using test::Bytes;

constexpr std::uint32_t kSeed = 20261214;
constexpr int kBitFlips = 3000;

// A small result tree with every kind of element: structs, cells, texts,
// logicals, complex and compacted values.
Bytes ourFile() {
  auto tree = test::makeSaveFixtureCase("samples").tree;
  for (auto it = tree.begin(); it != tree.end();) {
    const bool keep = it->first.find("demods") != std::string::npos || it->first.find("features") != std::string::npos ||
                      it->first.find("complex") != std::string::npos || it->first.find("tree") != std::string::npos;
    it = keep ? std::next(it) : tree.erase(it);
  }
  auto root = treeToMat(tree);
  prepareMatTree(*root);
  std::ostringstream out;
  writeMatFileHeader(out);
  root->serializeTopLevel(out);
  const auto s = out.str();
  return Bytes(s.begin(), s.end());
}

// The same variables, each in a compressed element without padding.
Bytes compressedFile() {
  const auto plain = ourFile();
  Bytes elements;
  std::size_t at = 128;
  while (at < plain.size()) {
    std::uint32_t n;
    std::memcpy(&n, plain.data() + at + 4, 4);
    const Bytes element(plain.begin() + static_cast<std::ptrdiff_t>(at), plain.begin() + static_cast<std::ptrdiff_t>(at + 8 + n));
    const auto c = test::compressedElement(element);
    elements.insert(elements.end(), c.begin(), c.end());
    at += 8 + n;
  }
  return test::fileOf(elements);
}

// Reads or raises QXException; anything else fails the test.
void readsOrRefuses(const Bytes& bytes, const std::string& what) {
  MatReadLimits limits;
  limits.maxInflatedBytes = 1 << 20;
  try {
    readMatBytes(bytes, limits);
  } catch (const QXException&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << ": " << e.what();
  }
}

struct FileCase {
  std::string name;
  std::function<Bytes()> make;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class MatReaderFuzzTest : public ::testing::TestWithParam<FileCase> {
protected:
  Bytes original = GetParam().make();
};

TEST_P(MatReaderFuzzTest, OriginalReads) { EXPECT_FALSE(readMatBytes(original).empty()); }

TEST_P(MatReaderFuzzTest, BitFlips) {
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<std::size_t> position(128, original.size() - 1);
  std::uniform_int_distribution<int> bit(0, 7);
  std::uniform_int_distribution<int> count(1, 4);
  for (int i = 0; i < kBitFlips; ++i) {
    auto mutated = original;
    for (int k = count(random); k > 0; --k) mutated[position(random)] ^= static_cast<std::uint8_t>(1u << bit(random));
    readsOrRefuses(mutated, "flip " + std::to_string(i));
  }
}

TEST_P(MatReaderFuzzTest, LengthWordsSetToEdgeValues) {
  // Every 32-bit word on an 8-byte boundary and the one after it: tags live there.
  for (std::size_t at = 128; at + 4 <= original.size(); at += 4) {
    std::uint32_t word;
    std::memcpy(&word, original.data() + at, 4);
    for (const std::uint32_t value : {0u, word + 1, word - 1, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
      auto mutated = original;
      std::memcpy(mutated.data() + at, &value, 4);
      readsOrRefuses(mutated, "word at " + std::to_string(at) + " = " + std::to_string(value));
    }
  }
}

TEST_P(MatReaderFuzzTest, TruncatedAtEvery8ByteBoundary) {
  for (std::size_t size = 0; size < original.size(); size += 8) {
    readsOrRefuses(Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(size)),
                   "truncated to " + std::to_string(size));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MatReaderFuzzTest,
                         ::testing::Values(FileCase{"Ours", ourFile}, FileCase{"Compressed", compressedFile}),
                         test::CaseName());

// A compressed element that would inflate to 2 GiB: inflating stops at the
// default cap of 1 GiB with a refusal. After a full flush a deflate stream
// holds no reference to earlier data, so the compressed form of 16 MiB of
// zeros can be repeated; the stream's end is never reached.
TEST(MatReaderBombTest, TwoGibibytesOfZerosAreRefusedAtTheCap) {
  const Bytes header = test::arrayHeader(mxUINT8_CLASS, {1, 0x7FFFFFF0}, "z");
  Bytes element;
  test::put32(element, miMATRIX);
  test::put32(element, static_cast<std::uint32_t>(header.size() + 8 + 0x7FFFFFF0));
  element.insert(element.end(), header.begin(), header.end());
  test::put32(element, miUINT8);
  test::put32(element, 0x7FFFFFF0);

  z_stream zs{};
  ASSERT_EQ(deflateInit(&zs, Z_BEST_SPEED), Z_OK);
  auto deflateAll = [&zs](const Bytes& data) {
    Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64);
    zs.next_in = const_cast<std::uint8_t*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(zs.avail_in, 0u);
    out.resize(out.size() - zs.avail_out);
    return out;
  };
  const Bytes zeros(1 << 24, 0);
  Bytes stream = deflateAll(element);
  const Bytes segment = deflateAll(zeros);
  deflateEnd(&zs);
  for (int i = 0; i < 128; ++i) stream.insert(stream.end(), segment.begin(), segment.end());

  Bytes file;
  test::put32(file, miCOMPRESSED);
  test::put32(file, static_cast<std::uint32_t>(stream.size()));
  file.insert(file.end(), stream.begin(), stream.end());
  const auto message = [&] {
    try {
      readMatBytes(test::fileOf(file));
    } catch (const QXException& e) {
      return std::string(e.what());
    }
    return std::string("read");
  }();
  EXPECT_NE(message.find("inflates to more than 1073741824 bytes"), std::string::npos) << message;
}

}  // namespace
}  // namespace qorvex
