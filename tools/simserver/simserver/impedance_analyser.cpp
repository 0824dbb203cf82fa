#include "simserver/impedance_analyser.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>

#include "simserver/device_catalog.hpp"

namespace qorvex::simserver {

namespace {

using Complex = std::complex<double>;

constexpr double kRs = 0.5;
constexpr double kLs = 20e-9;
constexpr double kCp = 5e-12;
constexpr double kGp = 1e-9;
const Complex kGain = std::polar(1.02, 0.01);
constexpr double kSourceResistance = 50.0;

constexpr unsigned RO = readable;
constexpr unsigned RW = readable | writable | setting;

// ---------------------------------------------------------------- image reader

class ImageReader {
public:
  ImageReader(const std::vector<std::uint8_t>& bytes, std::size_t end) : bytes_(bytes), end_(end) {}
  void seek(std::size_t at) {
    if (at > end_) fail("offset beyond the image");
    at_ = at;
  }
  std::size_t at() const { return at_; }
  template <class T>
  T get() {
    if (end_ - at_ < sizeof(T)) fail("field beyond the image");
    T v;
    std::memcpy(&v, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  std::uint32_t u32() { return get<std::uint32_t>(); }
  double f64() { return get<double>(); }
  Complex pair() {
    const double re = f64();
    return {re, f64()};
  }
  std::string text(std::size_t width) {
    if (end_ - at_ < width) fail("text beyond the image");
    const char* p = reinterpret_cast<const char*>(bytes_.data() + at_);
    at_ += width;
    return std::string(p, strnlen(p, width));
  }
  // A count whose elements of `size` bytes must fit in what is left.
  std::uint32_t count(std::size_t size) {
    const std::uint32_t n = u32();
    if (static_cast<std::uint64_t>(n) * size > end_ - at_) fail("count beyond the image");
    return n;
  }
  [[noreturn]] static void fail(const char* what) { throw std::runtime_error(what); }

private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t end_;
  std::size_t at_ = 0;
};

// ---------------------------------------------------------------- interpolation

// Shape-preserving cubic through real values (Fritsch-Carlson slopes).
double pchip(const std::vector<double>& x, const std::vector<double>& y, double xq) {
  const std::size_t n = x.size();
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  if (n == 1 || xq <= x.front()) return y.front();
  if (xq >= x.back()) return y.back();
  const std::size_t k = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), xq) - x.begin()) - 1;
  auto secant = [&](std::size_t j) { return (y[j + 1] - y[j]) / (x[j + 1] - x[j]); };
  auto slope = [&](std::size_t i) {
    if (n == 2) return secant(0);
    if (i == 0 || i == n - 1) {
      const std::size_t j = i == 0 ? 0 : n - 2;
      const std::size_t j2 = i == 0 ? 1 : n - 3;
      const double h0 = x[j + 1] - x[j], h1 = x[j2 + 1] - x[j2];
      const double d = ((2 * h0 + h1) * secant(j) - h0 * secant(j2)) / (h0 + h1);
      if (d * secant(j) <= 0) return 0.0;
      if (secant(j) * secant(j2) <= 0 && std::abs(d) > std::abs(3 * secant(j))) return 3 * secant(j);
      return d;
    }
    const double s0 = secant(i - 1), s1 = secant(i);
    if (s0 * s1 <= 0) return 0.0;
    const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
    const double w1 = 2 * h1 + h0, w2 = h1 + 2 * h0;
    return (w1 + w2) / (w1 / s0 + w2 / s1);
  };
  const double h = x[k + 1] - x[k];
  const double t = (xq - x[k]) / h;
  const double d0 = slope(k), d1 = slope(k + 1);
  const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t);
  const double h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
  return h00 * y[k] + h10 * h * d0 + h01 * y[k + 1] + h11 * h * d1;
}

Complex interpolate(const std::vector<double>& f, const std::vector<Complex>& z, double fq) {
  std::vector<double> re(z.size()), im(z.size());
  for (std::size_t i = 0; i < z.size(); ++i) re[i] = z[i].real(), im[i] = z[i].imag();
  return {pchip(f, re, fq), pchip(f, im, fq)};
}

Complex parallelRC(Complex rc, double w) {
  const double r = rc.real(), c = rc.imag();
  return r / Complex(1.0, w * r * c);
}

Complex seriesRL(Complex rl, double w) { return {rl.real(), w * rl.imag()}; }

// ---------------------------------------------------------------- JSON

std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

std::string pairText(Complex z) { return "[" + num(z.real()) + ", " + num(z.imag()) + "]"; }

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (static_cast<unsigned char>(c) < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += b;
    } else out += c;
  }
  return out + "\"";
}

const char* modeName(std::uint32_t mode) {
  switch (mode) {
    case 1: return "S";
    case 2: return "O";
    case 3: return "SO";
    case 4: return "L";
    case 5: return "SL";
    case 6: return "OL";
    case 7: return "SOL";
    case 8: return "LLL";
    case 16: return "INTERNAL";
    default: return "NONE";
  }
}

const char* inputName(std::uint32_t n, bool current) {
  if (n == 8) return "AUXIN1";
  if (n == 9) return "AUXIN2";
  return current ? "CURRENTINPUT1" : "VOLTAGEINPUT1";
}

template <class T>
std::string numbers(const std::vector<T>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + num(static_cast<double>(v[i]));
  return out + "]";
}

std::string pairs(const std::vector<Complex>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + pairText(v[i]);
  return out + "]";
}

bool finiteList(const std::vector<Complex>& v) {
  return std::all_of(v.begin(), v.end(), [](Complex z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); });
}

void addNode(NodeTree& tree, const std::string& path, NodeKind kind, unsigned access, double minimum, double maximum,
             double initial, SetHook hook = SetHook::none) {
  NodeSpec spec;
  spec.path = path;
  spec.kind = kind;
  spec.access = access;
  spec.minimum = minimum;
  spec.maximum = maximum;
  spec.hook = hook;
  NodeValue v;
  v.number = initial;
  v.integer = static_cast<std::int64_t>(initial);
  if (kind == NodeKind::vector) v.elementType = VectorElementType::uint8;
  tree.add(std::move(spec), std::move(v));
}

}  // namespace

std::optional<SimCalibImage> decodeCalibImage(const std::vector<std::uint8_t>& bytes, std::string& error) {
  try {
    if (bytes.size() < 4) ImageReader::fail("image shorter than its length field");
    std::uint32_t total = 0;
    std::memcpy(&total, bytes.data(), 4);
    if (total != bytes.size()) ImageReader::fail("length field differs from the image size");
    ImageReader r(bytes, total);
    SimCalibImage img;
    r.seek(4);
    img.version = r.u32();
    const std::uint32_t firstTrace = r.u32() + 8;
    img.mode = r.u32();
    const std::uint32_t traces = r.u32();
    if (r.u32() != img.version) ImageReader::fail("versions differ");
    img.device = r.text(8);
    img.preamp = r.text(8);
    img.time = r.text(32);
    img.comment = r.text(32);
    img.lastInternalCalib = r.text(32);
    img.start = r.f64();
    img.stop = r.f64();
    img.points = r.get<std::int64_t>();
    const std::uint32_t delays = r.count(8);
    r.u32();
    for (std::uint32_t i = 0; i < delays; ++i) img.compDelay.push_back(r.f64());
    for (auto* limits : {&img.freqLimit4T, &img.freqLimit2T}) {
      const std::uint32_t m = r.count(16);
      r.u32();
      for (std::uint32_t i = 0; i < m; ++i) limits->push_back(r.pair());
    }
    if (r.at() != firstTrace) ImageReader::fail("first trace position differs from the header's end");
    for (std::uint32_t n = 0; n < traces; ++n) {
      SimCalibTrace t;
      const std::size_t start = r.at();
      const std::uint32_t end = r.u32();
      const std::uint32_t table = r.u32();
      t.flags = r.u32();
      t.voltageChannel = r.u32();
      for (std::uint32_t i = 0, nv = r.count(4); i < nv; ++i) t.voltageRanges.push_back(r.get<float>());
      t.currentChannel = r.u32();
      for (std::uint32_t i = 0, nc = r.count(4); i < nc; ++i) t.currentRanges.push_back(r.get<float>());
      t.shortRL = r.pair();
      t.openRC = r.pair();
      t.loadRC = r.pair();
      t.outputChannel = r.u32();
      t.extVoltageGain = r.get<float>();
      t.extCurrentGain = r.get<float>();
      r.u32();
      t.voltageOffset = r.f64();
      t.currentOffset = r.f64();
      t.short2TRL = r.pair();
      t.open2TRC = r.pair();
      t.load2TRC = r.pair();
      if (r.at() != table) ImageReader::fail("point table position differs");
      const std::uint32_t points = r.count(104);
      if (r.u32() != 104) ImageReader::fail("point record size is not 104");
      for (std::uint32_t k = 0; k < points; ++k) {
        t.frequency.push_back(r.f64());
        t.zShort.push_back(r.pair());
        t.zOpen.push_back(r.pair());
        t.zLoad.push_back(r.pair());
        t.zCommonMode.push_back(r.pair());
        t.zShort2Pt.push_back(r.pair());
        t.zLoad2Pt.push_back(r.pair());
      }
      if (r.at() != end || end <= start) ImageReader::fail("trace end position differs");
      img.traces.push_back(std::move(t));
    }
    if (r.at() != total) ImageReader::fail("bytes after the last trace");
    return img;
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

std::string calibImageJson(const SimCalibImage& img) {
  const bool threeLoads = img.mode == 8;
  std::string s = "{\n  \"HEADER\":\n  {\n";
  s += "    \"MODE\": " + quote(modeName(img.mode)) + ",\n";
  s += "    \"VERSION\": " + std::to_string(img.version) + ",\n";
  s += "    \"TIME\": " + quote(img.time) + ",\n";
  s += "    \"DEVICE\": " + quote(img.device) + ",\n";
  s += "    \"COMMENT\": " + quote(img.comment) + ",\n";
  s += "    \"PREAMP\": " + quote(img.preamp) + ",\n";
  s += "    \"LASTINTERNALCALIB\": " + quote(img.lastInternalCalib) + ",\n";
  s += "    \"START\": " + num(img.start) + ",\n";
  s += "    \"STOP\": " + num(img.stop) + ",\n";
  s += "    \"POINTS\": " + std::to_string(img.points) + ",\n";
  s += "    \"COMPDELAY\": " + numbers(img.compDelay) + ",\n";
  s += "    \"FREQLIMIT4T\": " + pairs(img.freqLimit4T) + ",\n";
  s += "    \"FREQLIMIT2T\": " + pairs(img.freqLimit2T) + ",\n";
  const auto& first = img.traces.empty() ? SimCalibTrace() : img.traces.front();
  s += "    \"CURRENTINPUT\": " + quote(inputName(first.currentChannel, true)) + ",\n";
  s += "    \"VOLTAGEINPUT\": " + quote(inputName(first.voltageChannel, false)) + "\n  },\n  \"TRACES\":\n  [\n";
  for (std::size_t i = 0; i < img.traces.size(); ++i) {
    const SimCalibTrace& t = img.traces[i];
    s += "    {\n      \"CONDITION\":\n      {\n";
    s += "        \"FLAGS\": " + std::to_string(t.flags) + ",\n";
    s += "        \"VOLTAGECHANNEL\": " + std::to_string(t.voltageChannel) + ",\n";
    s += "        \"VOLTAGERANGES\": " + numbers(t.voltageRanges) + ",\n";
    s += "        \"CURRENTCHANNEL\": " + std::to_string(t.currentChannel) + ",\n";
    s += "        \"CURRENTRANGES\": " + numbers(t.currentRanges) + ",\n";
    s += "        \"OUTPUTCHANNEL\": " + std::to_string(t.outputChannel) + ",\n";
    s += "        \"EXTVOLTAGEGAIN\": " + num(t.extVoltageGain) + ",\n";
    s += "        \"EXTCURRENTGAIN\": " + num(t.extCurrentGain) + ",\n";
    s += "        \"VOLTAGEOFFSET\": " + num(t.voltageOffset) + ",\n";
    s += "        \"CURRENTOFFSET\": " + num(t.currentOffset) + ",\n";
    s += "        \"SHORTRL\": " + pairText(t.shortRL) + ",\n";
    s += "        \"OPENRC\": " + pairText(t.openRC) + ",\n";
    s += "        \"LOADRC\": " + pairText(t.loadRC) + ",\n";
    s += "        \"SHORT2TRL\": " + pairText(t.short2TRL) + ",\n";
    s += "        \"OPEN2TRC\": " + pairText(t.open2TRC) + ",\n";
    s += "        \"LOAD2TRC\": " + pairText(t.load2TRC) + "\n      },\n      \"TRACE\":\n      {\n";
    s += "        \"FREQUENCY\": " + numbers(t.frequency);
    const std::pair<const char*, const std::vector<Complex>*> lists[] = {
        {threeLoads ? "LOAD2" : "LOAD", &t.zLoad},   {threeLoads ? "LOAD1" : "OPEN", &t.zOpen},
        {threeLoads ? "LOAD0" : "SHORT", &t.zShort}, {"COMMONMODE", &t.zCommonMode},
        {"SHORT2PT", &t.zShort2Pt},                  {"LOAD2PT", &t.zLoad2Pt}};
    for (const auto& [key, list] : lists)
      if (finiteList(*list)) s += ",\n        " + quote(key) + ": " + pairs(*list);
    s += "\n      }\n    }" + std::string(i + 1 < img.traces.size() ? "," : "") + "\n";
  }
  return s + "  ]\n}\n";
}

void addImpedanceAnalyserNodes(NodeTree& tree, const DeviceSpec& d) {
  const std::string root = "/" + d.id + "/";
  constexpr double inf = std::numeric_limits<double>::infinity();
  auto integerNode = [&](const std::string& sub, double lo, double hi, double initial, unsigned access = RW,
                         SetHook hook = SetHook::none) {
    addNode(tree, root + sub, NodeKind::integerValue, access, lo, hi, initial, hook);
  };
  auto doubleNode = [&](const std::string& sub, double lo, double hi, double initial, unsigned access = RW,
                        SetHook hook = SetHook::none) {
    addNode(tree, root + sub, NodeKind::doubleValue, access, lo, hi, initial, hook);
  };
  integerNode("imps/0/voltage/invert", 0, 1, 0);
  integerNode("imps/0/current/invert", 0, 1, 0);
  integerNode("imps/0/output/select", 0, 0, 0);
  integerNode("imps/0/output/demod", 0, 3, 1);
  integerNode("imps/0/calib/internal/enable", 0, 1, 1);
  integerNode("imps/0/calib/user/enable", 0, 1, 0);
  integerNode("imps/0/auto/bw", 0, 1, 1);
  for (int n = 0; n < 4; ++n) {
    integerNode("sigouts/0/enables/" + std::to_string(n), 0, 1, 0);
    doubleNode("sigouts/0/amplitudes/" + std::to_string(n), 0, 1.5, 0.3);
  }
  doubleNode("sigouts/0/range", 0.01, 10, 1);
  integerNode("sigins/0/on", 0, 1, 1);
  doubleNode("system/compdelay/delays/0", -inf, inf, 1.5e-9);
  doubleNode("system/compdelay/delays/1", -inf, inf, 2.5e-9);
  integerNode("system/impedance/filter", 0, 1, 0);
  integerNode("system/impedance/application", 0, 1, 1);
  integerNode("system/impedance/calib/cablelength", 0, 4, 1);
  integerNode("system/impedance/calib/user/valid", 0, 1, 0, RO);
  integerNode("system/impedance/calib/internal/store", 0, 1, 0);
  addNode(tree, root + "system/impedance/calib/user/data", NodeKind::vector, RO, 0, 0, 0);
  addNode(tree, root + "raw/impedance/calib/user/binarydata", NodeKind::vector, RW, 0, 0, 0, SetHook::impedanceImage);
  addNode(tree, root + "raw/impedance/calib/internal/binarydata", NodeKind::vector, RW, 0, 0, 0, SetHook::impedanceImage);
  for (const char* list : {"freqlimit4T", "freqlimit2T"})
    for (int n = 0; n < 8; ++n) {
      const std::string base = std::string("raw/impedance/calib/") + list + "/" + std::to_string(n) + "/";
      doubleNode(base + "freq", 0, inf, 0, RW, SetHook::impedanceFreqLimit);
      doubleNode(base + "range", 0, inf, 0, RW, SetHook::impedanceFreqLimit);
    }
  integerNode("system/sim/dut/kind", 0, 4, 0);
  doubleNode("system/sim/dut/r", 0, inf, 1000);
  doubleNode("system/sim/dut/c", 0, inf, 0);
  doubleNode("system/sim/dut/l", 0, inf, 0);
  {
    NodeSpec spec;
    spec.path = root + "system/boardrevisions/0";
    spec.kind = NodeKind::string;
    spec.access = RO;
    NodeValue v;
    v.text = "1.4.2";
    tree.add(std::move(spec), std::move(v));
  }
  if (d.family == "Tolm") {
    integerNode("zctrls/0/tamp/0/currentgain", 1, 10000, 100);
    integerNode("zctrls/0/tamp/0/voltagegain", 1, 100, 1);
    doubleNode("zctrls/0/tamp/0/offset", -10, 10, 0);
  }
}

double ImpedanceAnalyser::number(const std::string& sub) const {
  const Node* n = tree_.find(root_ + sub);
  return n ? n->value.number : 0.0;
}

std::int64_t ImpedanceAnalyser::integer(const std::string& sub) const {
  const Node* n = tree_.find(root_ + sub);
  return n ? n->value.integer : 0;
}

bool ImpedanceAnalyser::active() const { return integer("system/sim/dut/kind") != 0; }
int ImpedanceAnalyser::voltageDemod() const { return static_cast<int>(integer("imps/0/voltage/demodselect")); }
int ImpedanceAnalyser::currentDemod() const { return static_cast<int>(integer("imps/0/current/demodselect")); }

Complex ImpedanceAnalyser::dutImpedance(double f) const {
  const double w = 2 * std::numbers::pi * f;
  const double r = number("system/sim/dut/r"), c = number("system/sim/dut/c"), l = number("system/sim/dut/l");
  switch (integer("system/sim/dut/kind")) {
    case 1: return {0, 0};
    case 2: return {std::numeric_limits<double>::infinity(), 0};
    case 3: return r / Complex(1.0, w * r * c);
    case 4: return Complex(r, w * l) + (c > 0 ? 1.0 / Complex(0, w * c) : Complex(0, 0));
    default: return {50.0, w * 1e-3};
  }
}

Complex ImpedanceAnalyser::rawImpedance(double f) const {
  if (!active()) return dutImpedance(f);
  const double w = 2 * std::numbers::pi * f;
  const Complex zp = 1.0 / Complex(kGp, w * kCp);
  const Complex zx = dutImpedance(f);
  const Complex shunt = std::isinf(zx.real()) ? zp : zx * zp / (zx + zp);
  return kGain * (Complex(kRs, w * kLs) + shunt);
}

Complex ImpedanceAnalyser::reportedImpedance(double f) const {
  const Complex zm = rawImpedance(f);
  if (!active() || integer("imps/0/calib/user/enable") == 0 || !user_ || user_->traces.empty()) return zm;
  const double range = number("currins/0/range");
  const SimCalibTrace* trace = &user_->traces.front();
  for (const auto& t : user_->traces)
    if (!t.currentRanges.empty() && std::abs(t.currentRanges.back() - range) <= 1e-3 * range) trace = &t;
  if (trace->frequency.empty() || !finiteList(trace->zShort) || !finiteList(trace->zOpen) || !finiteList(trace->zLoad))
    return zm;
  const double w = 2 * std::numbers::pi * f;
  const Complex ms = interpolate(trace->frequency, trace->zShort, f);
  const Complex mo = interpolate(trace->frequency, trace->zOpen, f);
  const Complex ml = interpolate(trace->frequency, trace->zLoad, f);
  const Complex z1 = seriesRL(trace->shortRL, w);
  const Complex z2 = parallelRC(trace->loadRC, w);
  const Complex z3 = parallelRC(trace->openRC, w);
  // Cross ratio (Zm, Ms; Ml, Mo) = (Z, Z1; Z2, Z3), solved for Z.
  const Complex k = ((zm - ml) * (ms - mo)) / ((zm - mo) * (ms - ml));
  return (z2 * (z1 - z3) - k * z3 * (z1 - z2)) / ((z1 - z3) - k * (z1 - z2));
}

Complex ImpedanceAnalyser::demodValue(bool voltage, double f) const {
  const std::string output = "sigouts/" + std::to_string(integer("imps/0/output/select")) + "/amplitudes/" +
                             std::to_string(integer("imps/0/output/demod"));
  const double amplitude = integer("sigouts/0/on") ? number(output) : 0.0;
  const Complex zm = rawImpedance(f);
  const Complex current = std::isinf(zm.real()) ? Complex(0, 0) : amplitude / std::numbers::sqrt2 / (zm + kSourceResistance);
  if (!voltage) return current;
  return std::isinf(zm.real()) ? Complex(amplitude / std::numbers::sqrt2, 0) : current * zm;
}

bool ImpedanceAnalyser::loadImage(const std::vector<std::uint8_t>& bytes, bool user, std::string& error) {
  if (bytes.empty()) {
    // The image of a compensation without traces is empty: the unit then
    // holds none, which is also what it publishes before any image.
    (user ? user_ : internal_).reset();
    if (!user) return true;
    if (Node* valid = tree_.find(root_ + "system/impedance/calib/user/valid")) valid->value.integer = 0;
    if (Node* data = tree_.find(root_ + "system/impedance/calib/user/data")) data->value.vector.clear();
    return true;
  }
  auto image = decodeCalibImage(bytes, error);
  if (!image) return false;
  if (!user) {
    internal_ = std::move(image);
    return true;
  }
  const std::string json = calibImageJson(*image);
  user_ = std::move(image);
  if (Node* valid = tree_.find(root_ + "system/impedance/calib/user/valid")) valid->value.integer = 1;
  if (Node* data = tree_.find(root_ + "system/impedance/calib/user/data")) {
    data->value.vector.assign(json.begin(), json.end());
    data->value.elementType = VectorElementType::uint8;
  }
  return true;
}

}  // namespace qorvex::simserver
