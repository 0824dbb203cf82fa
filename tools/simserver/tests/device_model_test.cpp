// The simulated devices as one consistent model: the properties a client
// reads to plan a sweep announce what the nodes then do, and the fields of
// every sample are what the device's node descriptions say they hold. The
// expected values come from those descriptions (harmonic times oscillator,
// the announced frequency range), never from the model's own code.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "server_fixture.hpp"
#include "simserver/device_catalog.hpp"

namespace qorvex::simserver::test {
namespace {

// Wire layout of the sample records: the frequency field and the record size.
constexpr std::size_t kFrequencyAt = 24;
constexpr std::size_t kDemodRecord = 64;
constexpr std::size_t kImpedanceRecord = 80;

class DeviceModelTest : public ServerTest, public ::testing::WithParamInterface<const char*> {
protected:
  void SetUp() override {
    ServerOptions options;
    options.model.devices = {makeDevice(GetParam(), kDevice)};
    startServer(options);
    c = connect();
  }

  RxFrame get(const std::string& sub) {
    const std::uint16_t ref = next++;
    c->send(4, ref, Body().str(path(sub)));
    c->expect(6, ref);
    return c->expect(15, ref);
  }
  double getDouble(const std::string& sub) {
    const RxFrame f = get(sub);
    return f.f64(f.valuesAt() + 8);
  }
  std::int64_t getInt(const std::string& sub) {
    const RxFrame f = get(sub);
    return f.i64(f.valuesAt() + 8);
  }
  // The value as the device applied it (clamped to the node's range).
  double setDouble(const std::string& sub, double v) {
    const std::uint16_t ref = next++;
    c->send(8, ref, Body().str(path(sub)).f64(v));
    c->expect(10, ref);
    const RxFrame applied = c->expect(15, ref);
    return applied.f64(applied.valuesAt());
  }
  void setInt(const std::string& sub, std::int64_t v) {
    const std::uint16_t ref = next++;
    c->send(7, ref, Body().str(path(sub)).i64(v));
    c->expect(10, ref);
    c->expect(15, ref);
  }
  // The frequency field of the samples of `sub` after a tenth of a second.
  std::vector<double> sampleFrequencies(const std::string& sub, std::size_t frequencyAt, std::size_t stride) {
    const std::uint16_t ref = next++;
    c->send(11, ref, Body().str(path(sub)));
    c->expect(12, ref);
    server->advance(0.1);
    std::vector<double> out;
    while (out.size() < 10) {
      auto f = c->readFrame();
      if (!f) break;
      if (f->type != 15 || f->reference != 0 || f->path() != path(sub)) continue;
      for (std::uint32_t i = 0; i < f->count(); ++i) out.push_back(f->f64(f->valuesAt() + stride * i + frequencyAt));
    }
    return out;
  }
  static std::string path(const std::string& sub) { return "/" + std::string(kDevice) + "/" + sub; }

  static constexpr const char* kDevice = "dev7001";
  std::unique_ptr<RawClient> c;
  std::uint16_t next = 1;
};

// A client that reads negativeFreq 1 sweeps below 0 Hz: the oscillator must
// take the value it is sent, or the sweep waits for ever for it to show.
TEST_P(DeviceModelTest, NegativeFrequenciesAreTakenExactlyWhenAnnounced) {
  const bool announced = getInt("system/properties/negativefreq") != 0;
  const double minimum = getDouble("system/properties/minfreq");
  const double applied = setDouble("oscs/0/freq", -1000.0);
  if (announced) {
    EXPECT_EQ(applied, -1000.0);
  } else {
    EXPECT_EQ(applied, minimum);
  }
}

// Baseband devices: the announced frequency range is the oscillator's (RF
// devices add the synthesizer's centre frequency to an oscillator offset).
using BasebandModelTest = DeviceModelTest;
TEST_P(BasebandModelTest, TheOscillatorTakesTheAnnouncedFrequencyRange) {
  const double minimum = getDouble("system/properties/minfreq");
  const double maximum = getDouble("system/properties/maxfreq");
  EXPECT_EQ(setDouble("oscs/1/freq", maximum), maximum);
  EXPECT_EQ(setDouble("oscs/1/freq", 2 * maximum), maximum);
  EXPECT_EQ(setDouble("oscs/1/freq", minimum), minimum);
}

// Devices streaming sample records (vector samples carry no frequency): a
// demodulator demodulates at its harmonic of its oscillator, and that is the
// frequency its samples carry.
using RecordModelTest = DeviceModelTest;
TEST_P(RecordModelTest, DemodulatorSamplesCarryTheHarmonicOfTheirOscillator) {
  setDouble("oscs/0/freq", 1000.0);
  setDouble("oscs/1/freq", 12345.0);
  setInt("demods/1/oscselect", 1);
  setInt("demods/1/harmonic", 3);
  setInt("demods/1/enable", 1);
  const auto frequencies = sampleFrequencies("demods/1/sample", kFrequencyAt, kDemodRecord);
  ASSERT_FALSE(frequencies.empty());
  for (double f : frequencies) ASSERT_EQ(f, 3 * 12345.0);
}

TEST_P(RecordModelTest, AFirstHarmonicDemodulatorCarriesItsOscillatorFrequency) {
  setDouble("oscs/0/freq", 4321.0);
  setInt("demods/0/oscselect", 0);
  setInt("demods/0/harmonic", 1);
  setInt("demods/0/enable", 1);
  const auto frequencies = sampleFrequencies("demods/0/sample", kFrequencyAt, kDemodRecord);
  ASSERT_FALSE(frequencies.empty());
  for (double f : frequencies) ASSERT_EQ(f, 4321.0);
}

// Devices with an impedance unit: it measures at the oscillator it selects.
using ImpedanceModelTest = DeviceModelTest;
TEST_P(ImpedanceModelTest, ImpedanceSamplesCarryTheFrequencyOfTheUnitsOscillator) {
  setDouble("oscs/0/freq", 1000.0);
  setDouble("oscs/1/freq", 2500.0);
  setInt("imps/0/demod/oscselect", 1);
  setInt("imps/0/enable", 1);
  const auto frequencies = sampleFrequencies("imps/0/sample", kFrequencyAt, kImpedanceRecord);
  ASSERT_FALSE(frequencies.empty());
  for (double f : frequencies) ASSERT_EQ(f, 2500.0);
}

std::string typeName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Devices, DeviceModelTest,
                         ::testing::Values("VarnLI", "PellLI", "PellIA", "TolmLI", "TolmIA", "DunelLI", "BriskLI"),
                         typeName);
INSTANTIATE_TEST_SUITE_P(Devices, BasebandModelTest,
                         ::testing::Values("VarnLI", "PellLI", "PellIA", "TolmLI", "TolmIA", "DunelLI"), typeName);
INSTANTIATE_TEST_SUITE_P(Devices, RecordModelTest, ::testing::Values("VarnLI", "PellLI", "PellIA", "TolmLI", "TolmIA"),
                         typeName);
INSTANTIATE_TEST_SUITE_P(Devices, ImpedanceModelTest, ::testing::Values("PellLI", "PellIA", "TolmIA"), typeName);

}  // namespace
}  // namespace qorvex::simserver::test
