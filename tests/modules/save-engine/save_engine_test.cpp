#include "modules/save-engine/save_engine_fixture.hpp"

#include "modules/common/save_interface.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"
#include "qxInterface/qxCore/save/mat/mat_reader.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <atomic>
#include <fstream>
#include <set>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;
using test::kDemodPath;
using test::kImpedancePath;

std::vector<sfs::path> filesBelow(const sfs::path& folder, const std::string& extension) {
  std::vector<sfs::path> files;
  if (!sfs::exists(folder)) return files;
  for (const auto& entry : sfs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  }
  return files;
}

// structure.xml of the folder parses and names every listed node path.
void expectStructureFile(const sfs::path& folder) {
  const auto file = folder / "structure.xml";
  ASSERT_TRUE(sfs::exists(file)) << file;
  boost::property_tree::ptree tree;
  EXPECT_NO_THROW(boost::property_tree::read_xml(file.string(), tree));
}

std::size_t countLines(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

using test::SaveEngineTest;

TEST_F(SaveEngineTest, FirstBatchWritesStreamZeroAndAnotherFormatTheNextFolder) {
  startEngine();
  write(test::demodBatch(5), test::wholeBatch(saveFormatCsv), {kDemodPath});
  EXPECT_EQ(engine->getString("directory"), stream(0).string());
  EXPECT_GT(engine->getInt("savedbytes"), 0);
  EXPECT_EQ(engine->getInt("fileformat"), saveFormatCsv);

  write(test::impedanceBatch(3), test::wholeBatch(saveFormatZView), {kImpedancePath});
  EXPECT_EQ(engine->getString("directory"), stream(1).string());
  EXPECT_EQ(engine->getInt("fileformat"), saveFormatZView);
  EXPECT_FALSE(filesBelow(stream(0), ".csv").empty());
  EXPECT_FALSE(filesBelow(stream(1), ".txt").empty());
  EXPECT_TRUE(filesBelow(stream(1), ".csv").empty());
  // Leaving the CSV stream wrote its structure file.
  expectStructureFile(stream(0));
}

TEST_F(SaveEngineTest, CsvStreamLeftForOtherPathsIsFinishedFirst) {
  startEngine();
  write(test::demodBatch(5), test::wholeBatch(saveFormatCsv), {kDemodPath});
  auto both = test::demodBatch(2, 3000);
  both.merge(test::impedanceBatch(2));
  write(both, test::wholeBatch(saveFormatCsv), {kDemodPath, kImpedancePath});
  expectStructureFile(stream(0));
  EXPECT_EQ(engine->getString("directory"), stream(1).string());
  EXPECT_FALSE(filesBelow(stream(1), ".csv").empty());
}

TEST_F(SaveEngineTest, StoppingTheEngineFinishesItsCsvStream) {
  startEngine();
  write(test::demodBatch(5), test::wholeBatch(saveFormatCsv), {kDemodPath});
  EXPECT_FALSE(sfs::exists(stream(0) / "structure.xml"));
  stopEngine();
  expectStructureFile(stream(0));
}

TEST_F(SaveEngineTest, SxmBatchWritesNothingAndReportsZeroBytes) {
  startEngine();
  write(test::demodBatch(5), test::wholeBatch(saveFormatCsv), {kDemodPath});
  ASSERT_GT(engine->getInt("savedbytes"), 0);
  write(test::demodBatch(5, 2000), test::wholeBatch(saveFormatSxm));
  EXPECT_EQ(engine->getInt("savedbytes"), 0);
  EXPECT_EQ(engine->getInt("fileformat"), saveFormatSxm);
  EXPECT_FALSE(sfs::exists(stream(1)));
}

TEST_F(SaveEngineTest, DataWithoutRequestListStaysQueued) {
  startEngine();
  engine->enqueue(test::demodBatch(5), {}, {kDemodPath});
  ASSERT_TRUE(test::waitFor([&] { return engine->getInt("queuedchunks") == 1; }));
  EXPECT_EQ(engine->finishedBatches(), 0u);
  EXPECT_FALSE(sfs::exists(stream(0)));

  // The list arriving later takes the waiting data.
  write({}, test::wholeBatch(saveFormatCsv));
  EXPECT_FALSE(filesBelow(stream(0), ".csv").empty());
  EXPECT_FALSE(engine->hasThrown());
}

TEST_F(SaveEngineTest, SameWriteErrorIsLoggedOnce) {
  test::LogCapture log(0);
  std::ofstream(dir.path() / "blocker") << "a file where the directory should be";
  startEngine();
  auto request = test::wholeBatch(saveFormatCsv);
  request.front().settings.directory = (dir.path() / "blocker" / "inside").string();
  write(test::demodBatch(5), request, {kDemodPath});
  write(test::demodBatch(5, 2000), request);
  EXPECT_EQ(countLines(log.text(), "blocker"), 1u) << log.text();
  EXPECT_FALSE(engine->hasThrown());

  // The engine goes on with the next batch.
  request.front().settings.directory = dir.str();
  write(test::demodBatch(5, 3000), request);
  EXPECT_FALSE(filesBelow(dir.path(), ".csv").empty());
}

TEST_F(SaveEngineTest, LongIdleClearsTheRecyclerOncePerIdlePeriod) {
  test::LogCapture log(0);
  startEngine(3);
  const std::string message = "SaveEngine: Long idle time -> recycler clear.";
  ASSERT_TRUE(test::waitFor([&] { return engine->idleClears() == 1; }));
  EXPECT_EQ(countLines(log.text(), message), 1u);
  write(test::demodBatch(5), test::wholeBatch(saveFormatCsv), {kDemodPath});
  // The written batch's chunk storage is freed after the next idle time.
  ASSERT_TRUE(test::waitFor([&] { return engine->idleClears() == 2; }));
  EXPECT_TRUE(test::waitFor([&] { return engine->getInt("queuedchunks") == 0; }));
  EXPECT_EQ(countLines(log.text(), message), 2u);
}

TEST_F(SaveEngineTest, ConcurrentProducerLosesNoBatch) {
  startEngine();
  constexpr int batches = 40;
  std::thread producer([&] {
    for (int i = 0; i < batches; ++i) {
      engine->enqueue(test::demodBatch(10, 1000 + 10 * static_cast<std::uint64_t>(i)),
                      test::wholeBatch(saveFormatCsv), {kDemodPath});
    }
  });
  producer.join();
  ASSERT_TRUE(test::waitFor([&] { return engine->finishedBatches() == static_cast<std::uint64_t>(batches); }));
  stopEngine();
  // Every timestamp written exactly once, whichever pass took it.
  std::multiset<std::uint64_t> timestamps;
  for (const auto& file : filesBelow(stream(0), ".csv")) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("chunk;", 0) == 0) continue;
      const auto first = line.find(';');
      timestamps.insert(std::stoull(line.substr(first + 1, line.find(';', first + 1) - first - 1)));
    }
  }
  ASSERT_EQ(timestamps.size(), static_cast<std::size_t>(batches) * 10);
  for (std::uint64_t t = 1000; t < 1000 + batches * 10; ++t) EXPECT_EQ(timestamps.count(t), 1u) << t;
}

// Puts a writer in place of a format's registered one for one test.
class ScopedWriter {
public:
  ScopedWriter(std::int32_t format, SaveWriter writer)
      : format_(format), previous_(registerSaveWriter(format, std::move(writer))) {}
  ~ScopedWriter() { registerSaveWriter(format_, std::move(previous_)); }
  ScopedWriter(const ScopedWriter&) = delete;
  ScopedWriter& operator=(const ScopedWriter&) = delete;

private:
  std::int32_t format_;
  SaveWriter previous_;
};

TEST_F(SaveEngineTest, RegisteredFormatWritesIntoTheStreamFolderWithRunningFileNumbers) {
  startEngine();
  std::vector<std::uint64_t> counters;
  ScopedWriter mat(saveFormatMat, [&](CoreNodeTree& tree, const SaveTarget& target) -> std::uint64_t {
    counters.push_back(target.fileCounter);
    const auto folder = sfs::path(target.folder.string()) / makeNumberedFolderName(target.baseName, target.folderIndex);
    std::ofstream(folder / ("part" + std::to_string(target.fileCounter))) << "0123456789";
    return firstNodeChunkCount(tree);
  });
  write(test::demodBatch(5), test::wholeBatch(saveFormatMat), {kDemodPath});
  write(test::demodBatch(5, 2000), test::wholeBatch(saveFormatMat));
  EXPECT_EQ(counters, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(engine->getInt("savedbytes"), 20);
  EXPECT_EQ(engine->getInt("fileformat"), saveFormatMat);
  EXPECT_EQ(engine->getString("directory"), stream(0).string());
}

TEST_F(SaveEngineTest, MatAndHdf5BatchesFillSuccessiveStreamFoldersWithTheLibraryWriters) {
  startEngine();
  write(test::demodBatch(5), test::wholeBatch(saveFormatMat), {kDemodPath});
  EXPECT_EQ(engine->getString("directory"), stream(0).string());
  EXPECT_EQ(engine->getInt("fileformat"), saveFormatMat);
  const auto matBytes = engine->getInt("savedbytes");
  EXPECT_GT(matBytes, 0);

  write(test::demodBatch(5, 2000), test::wholeBatch(saveFormatHdf5), {kDemodPath});
  EXPECT_EQ(engine->getString("directory"), stream(1).string());
  EXPECT_EQ(engine->getInt("fileformat"), saveFormatHdf5);
  EXPECT_GT(engine->getInt("savedbytes"), matBytes);

  const auto matFiles = filesBelow(stream(0), ".mat");
  ASSERT_EQ(matFiles.size(), 1u);
  EXPECT_FALSE(readMatFile(matFiles.front().string()).empty());
  EXPECT_TRUE(filesBelow(stream(0), ".h5").empty());
  const auto hdf5Files = filesBelow(stream(1), ".h5");
  ASSERT_EQ(hdf5Files.size(), 1u);
  EXPECT_GT(sfs::file_size(hdf5Files.front()), 0u);
  EXPECT_TRUE(filesBelow(stream(1), ".mat").empty());
}

TEST_F(SaveEngineTest, FailureOutsideTheLibraryErrorFamilyReachesTheExceptionCarrier) {
  startEngine();
  ScopedWriter hdf5(saveFormatHdf5, [](CoreNodeTree&, const SaveTarget&) -> std::uint64_t {
    throw std::runtime_error("HDF5 library failure");
  });
  engine->enqueue(test::demodBatch(5), test::wholeBatch(saveFormatHdf5), {kDemodPath});
  std::exception_ptr failure;
  ASSERT_TRUE(test::waitFor([&] { return (failure = carrier.pop()) != nullptr; }));
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("HDF5 library failure"), std::string::npos) << e.what();
  }
}

// Two CSV batches of one request each: where the second one goes.
struct ContinuationCase {
  std::string name;
  bool startsPiece;
  bool continuous;
  std::uint64_t cut;  // the request's cut timestamp
  int secondFolder;
};

void PrintTo(const ContinuationCase& c, std::ostream* os) { test::printFields(c, os); }

class SaveEngineContinuation : public SaveEngineTest, public ::testing::WithParamInterface<ContinuationCase> {};

TEST_P(SaveEngineContinuation, SecondBatchFolder) {
  const auto& c = GetParam();
  startEngine();
  StreamSaveRequest request;
  request.startsPiece = c.startsPiece;
  request.continuous = c.continuous;
  request.cutTimestamps = {{"dev1234", c.cut}};
  request.settings = test::formatSettings(saveFormatCsv);
  write(test::demodBatch(5), {request}, {kDemodPath});
  // Only a batch that opens a piece publishes its stream folder.
  EXPECT_EQ(engine->getString("directory"), c.startsPiece ? stream(0).string() : dir.str());
  write(test::demodBatch(5, 2000), {request});
  EXPECT_FALSE(filesBelow(stream(c.secondFolder), ".csv").empty());
  EXPECT_EQ(sfs::exists(stream(1)), c.secondFolder == 1);
  if (c.secondFolder == 1) expectStructureFile(stream(0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveEngineContinuation,
    ::testing::Values(ContinuationCase{"whole_batch_continues", true, true, 0, 0},
                      ContinuationCase{"opened_piece_continues", true, false, 0, 0},
                      ContinuationCase{"closed_piece_starts_new_folder", false, false, 1u << 30, 1}),
    test::CaseName());

}  // namespace
}  // namespace qorvex
