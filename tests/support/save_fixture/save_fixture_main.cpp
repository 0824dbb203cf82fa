// save_fixture CASE FORMAT DIR [--separator S] [--locale L] [--base B]
//              [--max-lines N] [--max-bytes N] [--template-dir D]
//              [--chunk-counter N] [--autosave 0|1] [--separate-files 0|1] [--max-file-size N]
// Writes the named case in FORMAT (csv, zview, sxm, mat, hdf5) below DIR (base name
// "fixture", folder 000) and DIR/expected.json with the values written.
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_interface.hpp"
#include "qxInterface/qxCore/save/mat/mat_interface.hpp"
#include "qxInterface/qxCore/save/sxm/sxm_file.hpp"
#include "qxInterface/qxCore/save/zview/zview_file.hpp"
#include "support/save_fixture/save_fixture_cases.hpp"

#include <boost/json/serialize.hpp>

#include <fstream>
#include <iostream>
#include <map>

int main(int argc, char** argv) {
  using namespace qorvex;
  if (argc < 4) {
    std::cerr << "usage: save_fixture CASE FORMAT DIR [--separator S] [--locale L] [--base B] [--max-lines N]"
                 " [--max-bytes N] [--template-dir D]\n";
    return 2;
  }
  const std::string caseName = argv[1];
  const std::string format = argv[2];
  const std::string dir = argv[3];
  std::map<std::string, std::string> options = {{"--separator", ";"}, {"--locale", "C"}, {"--base", "fixture"},
                                                {"--template-dir", dir + "/templates"}};
  for (int i = 4; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  try {
    auto fixture = test::makeSaveFixtureCase(caseName);
    const auto& base = options["--base"];
    if (format == "csv") {
      CSVInterface csv(dir, base, 0, 0, options["--separator"], false);
      if (options.count("--max-lines")) csv.maxLines = std::stoull(options["--max-lines"]);
      if (options.count("--max-bytes")) csv.maxBytes = std::stoull(options["--max-bytes"]);
      csv.write(fixture.tree, options["--locale"]);
      csv.finish();
    } else if (format == "zview") {
      ZViewInterface(dir, base, 0, true, options["--template-dir"]).save(fixture.tree);
    } else if (format == "mat") {
      MATInterface(dir, base, 0, 0).save(fixture.tree);
    } else if (format == "sxm") {
      SxmInterface(dir, base, 0, 0).save(fixture.tree);
    } else if (format == "hdf5") {
      const auto number = [&](const char* name) {
        return options.count(name) ? std::stoull(options[name]) : 0ULL;
      };
      HDF5Interface hdf5(dir, base, 0, "fixture", "FX1", number("--chunk-counter"), number("--autosave") != 0,
                         static_cast<std::int32_t>(number("--separate-files")));
      if (options.count("--max-file-size")) hdf5.maxFileSize = number("--max-file-size");
      std::cout << hdf5.save(fixture.tree) << "\n";
    } else {
      std::cerr << "unknown format " << format << "\n";
      return 2;
    }
    std::ofstream(dir + "/expected.json") << boost::json::serialize(fixture.expected);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
