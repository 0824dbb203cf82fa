// Test-only: parses standard input and prints the tree dump, or the error
// lines and exit status 1. --paren prints the one expression statement fully
// parenthesised; --source prints the program back as source.
#include "qxAWG/qxAWGCompilerLib/front-end/ast_dump.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/cadl_parse_run.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/cadl_source_printer.hpp"

#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  using namespace qorvex::awg;
  const std::string mode = argc > 1 ? argv[1] : "--dump";
  const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  const auto result = test::parseCadl(text);
  if (result.failed) {
    std::cout << result.messageLines();
    return 1;
  }
  if (mode == "--paren")
    std::cout << test::printParenthesised(result.root) << "\n";
  else if (mode == "--source")
    std::cout << test::printSource(result.root);
  else
    dumpAst(std::cout, result.root);
  return 0;
}
