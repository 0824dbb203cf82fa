// kill_save_child WRITER DIR [N]
// One save of WRITER into DIR, to be killed at any moment by
// tests/python/test_save_kill_matrix.py. Prints "saving" when the result tree
// is built and the save begins, "saved" when it is done. WRITER: mat, hdf5,
// hdf5-append (adds chunk counter N to DIR's earlier file, writing it first
// when missing), csv, csv-append (adds lines to DIR's earlier CSV save,
// writing it first when missing), zview, sxm, settings, cal, module-mat, module-csv,
// module-zview, module-sxm, module-hdf5 (a module's whole save, which
// reserves the numbered folder).
#include "modules/common/save_interface.hpp"
#include "modules/impedance/calib_file_writer.hpp"
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_interface.hpp"
#include "qxInterface/qxCore/save/mat/mat_interface.hpp"
#include "qxInterface/qxCore/save/sxm/sxm_file.hpp"
#include "qxInterface/qxCore/save/zview/zview_file.hpp"
#include "qxInterface/qxCore/settings/settings_document.hpp"
#include "support/save_fixture/save_fixture_cases.hpp"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

namespace {

using namespace qorvex;

void saving() { std::cout << "saving" << std::endl; }

// A text of some megabytes, the same on every run.
std::string calibrationText() {
  std::string text = "{\n  \"HEADER\": {\"VERSION\": 1},\n  \"TRACES\": [";
  for (int i = 0; i < 400000; ++i) text += (i > 0 ? ", " : "") + std::to_string(1000.5 + i);
  return text + "]\n}\n";
}

void moduleSave(const std::string& dir, std::int32_t format, const std::string& caseName) {
  ::setenv("QORVEX_SAVE_TEMPLATE_DIR", (dir + "/templates").c_str(), 1);
  auto fixture = test::makeSaveFixtureCase(caseName);
  SaveSettings settings;
  settings.directory = dir;
  settings.fileFormat = format;
  settings.saveMode = saveModeWhole;
  const DeviceType device;
  saving();
  SaveInterface("").save(fixture.tree, dir, "sweep", settings, "sweep", device);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: kill_save_child WRITER DIR [N]\n";
    return 2;
  }
  const std::string writer = argv[1];
  const std::string dir = argv[2];
  const std::uint64_t n = argc > 3 ? std::stoull(argv[3]) : 0;
  try {
    if (writer == "mat") {
      auto fixture = test::makeSaveFixtureCase("long");
      saving();
      MATInterface(dir, "fixture", 0, 0).save(fixture.tree);
    } else if (writer == "hdf5" || writer == "hdf5-append") {
      auto fixture = test::makeSaveFixtureCase("long");
      const bool append = writer == "hdf5-append";
      if (append && !std::filesystem::exists(dir + "/fixture_000/fixture_00000.h5")) {
        auto first = test::makeSaveFixtureCase("long");
        HDF5Interface(dir, "fixture", 0, "fixture", "FX1", 0, true, 0).save(first.tree);
      }
      saving();
      HDF5Interface(dir, "fixture", 0, "fixture", "FX1", append ? n : 0, append, 0).save(fixture.tree);
    } else if (writer == "csv") {
      auto fixture = test::makeSaveFixtureCase("long");
      saving();
      CSVInterface csv(dir, "fixture", 0, 0, ";", false);
      csv.write(fixture.tree, "C");
      csv.finish();
    } else if (writer == "csv-append") {
      if (!std::filesystem::exists(dir + "/fixture_000/structure.xml")) {
        auto first = test::makeSaveFixtureCase("long");
        CSVInterface csv(dir, "fixture", 0, 0, ";", false);
        csv.write(first.tree, "C");
        csv.finish();
      }
      auto fixture = test::makeSaveFixtureCase("long");
      saving();
      CSVInterface csv(dir, "fixture", 0, 0, ";", false);
      csv.write(fixture.tree, "C");
      csv.finish();
    } else if (writer == "zview") {
      auto fixture = test::makeSaveFixtureCase("impedance");
      saving();
      ZViewInterface(dir, "fixture", 0, true, dir + "/templates").save(fixture.tree);
    } else if (writer == "sxm") {
      auto fixture = test::makeSaveFixtureCase("grid");
      saving();
      SxmInterface(dir, "fixture", 0, 0).save(fixture.tree);
    } else if (writer == "settings") {
      SettingsTree document;
      for (int i = 0; i < 60000; ++i) document.add("deviceSettings.node" + std::to_string(i % 50) + ".value", 0.25 * i);
      saving();
      ptreeToFile(document, dir + "/settings.xml");
    } else if (writer == "cal") {
      const auto text = calibrationText();
      saving();
      const auto failure = writeCalibFile(dir + "/c.cal", "c.cal", text);
      if (!failure.empty()) throw std::runtime_error(failure);
    } else if (writer == "module-mat") {
      moduleSave(dir, saveFormatMat, "long");
    } else if (writer == "module-csv") {
      moduleSave(dir, saveFormatCsv, "long");
    } else if (writer == "module-zview") {
      moduleSave(dir, saveFormatZView, "impedance");
    } else if (writer == "module-sxm") {
      moduleSave(dir, saveFormatSxm, "grid");
    } else if (writer == "module-hdf5") {
      moduleSave(dir, saveFormatHdf5, "long");
    } else {
      std::cerr << "unknown writer " << writer << "\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cout << "saved" << std::endl;
  return 0;
}
