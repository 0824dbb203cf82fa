// Reads calibration JSON with the library's reader and writes the library's
// JSON text and binary image of it, for the Python oracles of both formats.
//   impedance_calib_cli INPUT.json DEVICE OUTPUT.json OUTPUT.bin
// Exit status 2 with the message on standard error when the library refuses.
#include "modules/impedance/calib_binary_image.hpp"
#include "modules/impedance/calib_trace_json.hpp"

#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: impedance_calib_cli INPUT.json DEVICE OUTPUT.json OUTPUT.bin\n";
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    qorvex::ImpedanceCalibrationData data;
    qorvex::parseCalibTraceJSON(data, text, argv[2]);
    std::vector<std::uint8_t> json;
    std::vector<std::uint8_t> image;
    qorvex::writeCalibTraceJSON(data, json);
    qorvex::writeCalibBinaryData(data, image);
    std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(json.data()), static_cast<std::streamsize>(json.size()));
    std::ofstream(argv[4], std::ios::binary).write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  return 0;
}
