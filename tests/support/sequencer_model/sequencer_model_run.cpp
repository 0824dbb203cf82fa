// Runs the ".text" words of an ELF image on the test-only sequencer model
// and prints {"finished": ..., "steps": ..., "trace": [...]} for pytest.
// Usage: sequencer_model_run FILE [--vornik] [--steps N]
#include "qxAWG/qxAWGCompilerLib/backend/elf_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_format.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "support/sequencer_model/sequencer_model.hpp"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: sequencer_model_run FILE [--vornik] [--steps N]\n";
    return 2;
  }
  qorvex::test::ModelOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--vornik") {
      options.mosket = false;
    } else if (arg == "--steps" && i + 1 < argc) {
      options.stepLimit = std::stoull(argv[++i]);
    } else {
      std::cerr << "unknown argument " << arg << '\n';
      return 2;
    }
  }
  try {
    const qorvex::awg::ElfReader reader(argv[1]);
    const auto* text = reader.text();
    if (!text) {
      std::cerr << "no .text section\n";
      return 1;
    }
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i + 4 <= text->data.size(); i += 4) words.push_back(qorvex::awg::elf::load32(text->data.data() + i));
    const auto result = qorvex::test::runWords(words, options);
    std::cout << "{\"finished\": " << (result.finished ? "true" : "false") << ", \"steps\": " << result.steps
              << ", \"trace\": " << qorvex::test::traceJson(result) << "}\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
