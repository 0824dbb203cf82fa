// Golden corpus: every cadl/*.cadl file is parsed and its tree dump (valid
// programs) or its error lines (invalid ones) compared with the .expected file
// beside it. Each valid program is also printed back as source, which must
// parse to the same dump.
#include "qxAWG/qxAWGCompilerLib/front-end/ast_dump.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/cadl_parse_run.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/cadl_source_printer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qorvex::awg {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> corpusNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(QORVEX_CADL_CORPUS_DIR))
    if (entry.path().extension() == ".cadl") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CadlCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CadlCorpusTest, GivesTheExpectedTreeOrErrors) {
  const fs::path dir(QORVEX_CADL_CORPUS_DIR);
  const auto source = readFile(dir / (GetParam() + ".cadl"));
  const auto expected = readFile(dir / (GetParam() + ".expected"));
  const auto result = test::parseCadl(source);
  if (result.failed) {
    EXPECT_EQ(result.messageLines(), expected);
    return;
  }
  const auto dump = astText(result.root);
  EXPECT_EQ(dump, expected);
  const auto printed = test::printSource(result.root);
  const auto again = test::parseCadl(printed);
  ASSERT_FALSE(again.failed) << printed << again.messageLines();
  EXPECT_EQ(astText(again.root), dump) << printed;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CadlCorpusTest, ::testing::ValuesIn(corpusNames()),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace qorvex::awg
