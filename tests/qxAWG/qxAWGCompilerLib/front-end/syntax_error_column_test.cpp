// A syntax error names the column of the token it stops at, in the message
// text behind the fixed "(line: N)" form; the scanner's fixed texts stay as
// they are.
#include "qxAWG/qxAWGCompilerLib/front-end/cadl_parse_run.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qorvex::awg {
namespace {

struct ColumnCase {
  const char* name;
  std::string source;
  std::string messages;
};

void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.name; }

const ColumnCase columnCases[] = {
    {"first_line", "x = ;", "Compiler Error (line: 1): syntax error, unexpected ';' (column: 5)\n"},
    {"later_line_indented", "var a;\n  a = = 1;",
     "Compiler Error (line: 2): syntax error, unexpected '=' (column: 7)\n"},
    {"tab_counts_one", "x =\t\t;", "Compiler Error (line: 1): syntax error, unexpected ';' (column: 6)\n"},
    {"utf8_character_counts_one", "s = \"\xc3\xa4\xc3\xb6\" x;",
     "Compiler Error (line: 1): syntax error, unexpected 'x' (column: 10)\n"},
    {"byte_order_mark_is_no_column", "\xEF\xBB\xBFx = ;",
     "Compiler Error (line: 1): syntax error, unexpected ';' (column: 5)\n"},
    {"after_a_comment", "/* c */ x = ;", "Compiler Error (line: 1): syntax error, unexpected ';' (column: 13)\n"},
    {"after_a_multi_line_comment", "/* a\n b */ x = ;",
     "Compiler Error (line: 2): syntax error, unexpected ';' (column: 11)\n"},
    {"statement_without_effect_at_its_start", "var a;\n  3;",
     "Compiler Error (line: 2): syntax error, statement has no effect (column: 3)\n"},
    {"unterminated_comment_where_it_opens", "x = 1; /* open\nwait(1);",
     "Compiler Error (line: 1): unterminated comment (column: 8)\n"},
    // The end of the text is the column after its last character.
    {"end_of_file", "x = 1", "Compiler Error (line: 1): syntax error, unexpected end of file (column: 6)\n"},
    {"end_of_file_after_a_line_feed", "x = 1\n", "Compiler Error (line: 2): syntax error, unexpected end of file (column: 1)\n"},
    // Fixed texts of the scanner keep their words; the syntax error they lead to has the column.
    {"unexpected_character_keeps_its_text", "x = 1 @ 2;",
     "Compiler Error (line: 1): Unexpected character\n"
     "Compiler Error (line: 1): syntax error, unexpected '2' (column: 9)\n"},
};

class SyntaxErrorColumnTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(SyntaxErrorColumnTest, NamesTheColumn) {
  const auto result = test::parseCadl(GetParam().source);
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.messageLines(), GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(Cases, SyntaxErrorColumnTest, ::testing::ValuesIn(columnCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex::awg
