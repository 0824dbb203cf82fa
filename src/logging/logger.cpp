// The library's debug log on Boost.Log.
//
// Linux in place of the platform: the default log directory lies below a
// per-user private directory (mode 0700, owner checked) instead of the
// platform's temporary directory. Mended faults: the directory probe creates
// a unique file exclusively (never truncates or deletes a user's file); the
// start-up clean-up deletes only files named like the log files themselves;
// a repeated start keeps a single set of sinks.
#include "logging/logger.hpp"
#include "logging/console_warning.hpp"
#include "logging/log_run.hpp"

#include "utils/filesystem/private_dir.hpp"
#include "utils/text/utf8_text.hpp"

#include <boost/core/null_deleter.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/attributes/counter.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/utility/formatting_ostream.hpp>
#include <boost/make_shared.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace qorvex::logging {

namespace bl = boost::log;
namespace fs = boost::filesystem;

namespace detail {

// Counts the records per severity 0..6; other values are ignored.
class StatisticsLoggerBackend
    : public bl::sinks::basic_sink_backend<bl::sinks::synchronized_feeding> {
public:
  void consume(const bl::record_view& rec) {
    const auto sev = bl::extract<Severity>("Severity", rec);
    if (!sev) return;
    const int s = static_cast<int>(*sev);
    if (s >= 0 && s < static_cast<int>(counters_.size())) counters_[s].fetch_add(1, std::memory_order_relaxed);
  }
  std::uint64_t count(int severity) const {
    if (severity < 0 || severity >= static_cast<int>(counters_.size())) return 0;
    return counters_[severity].load(std::memory_order_relaxed);
  }

private:
  std::array<std::atomic<std::uint64_t>, 7> counters_{};
};

}  // namespace detail

namespace {

// The logging core, the library's logger and the thread-name attribute live
// as long as the process: worker threads may still log, or name themselves,
// while the process exits and destroys static objects (a program that ends
// while a module works). Made while the library loads, before any worker
// thread can race on their lazy initialisation.
struct KeptForTheProcess {
  boost::shared_ptr<bl::core> core = bl::core::get();
  bl::sources::severity_logger_mt<Severity> logger;
  bl::attribute_name threadName{"ThreadName"};
};

KeptForTheProcess& kept() {
  static auto* const made = new KeptForTheProcess();
  return *made;
}

[[maybe_unused]] const bool keptAtLoad = (kept(), true);

using ConsoleSink = bl::sinks::synchronous_sink<bl::sinks::text_ostream_backend>;
using FileSink = bl::sinks::synchronous_sink<bl::sinks::text_file_backend>;
using StatisticsSink = bl::sinks::synchronous_sink<detail::StatisticsLoggerBackend>;

constexpr std::uintmax_t kRotationSize = 102400;
constexpr std::uintmax_t kMaxTotalSize = 16 * 1024 * 1024;
constexpr std::uintmax_t kMinFreeSpace = 100 * 1024 * 1024;
constexpr std::size_t kMaxFiles = 512;
constexpr std::size_t kThreadNameLength = 15;

std::atomic<bool> enabled{false};
std::atomic<std::uint64_t> stops{0};
std::atomic<int> consoleThreshold{3};
std::atomic<int> fileThreshold{3};

struct State {
  std::recursive_mutex control;  // start, stop, directory changes
  mutable std::mutex settings;   // the stored strings
  std::string logDirectory;
  std::string programName;

  boost::shared_ptr<StatisticsSink> statistics;
  boost::shared_ptr<detail::StatisticsLoggerBackend> statisticsBackend;
  boost::shared_ptr<ConsoleSink> console;
  boost::shared_ptr<FileSink> file;

  // What the running sinks were started with.
  bool running = false;
  std::string runningName;
  std::string runningRequestedDirectory;
  std::string runningDirectory;  // directory of the running file sink
  std::string runningStoredDirectory;  // the stored log directory after the start
  bool runningWithFile = false;

  bool firstStartDone = false;
  bool atExitRegistered = false;
};

// Never destroyed: stopLogging may run from atexit after static destructors.
State& state() {
  static State* s = new State;
  return *s;
}

void storeLogDirectory(const std::string& d) {
  std::lock_guard lock(state().settings);
  state().logDirectory = d;
}

std::string_view severityName(int s) noexcept {
  static constexpr std::string_view names[] = {"trace", "debug", "info", "status", "warning", "error", "fatal"};
  return (s >= 0 && s < 7) ? names[s] : std::string_view();
}

std::string timeText(const boost::posix_time::ptime& t, bool withDate) {
  if (t.is_special()) return boost::posix_time::to_simple_string(t);
  const auto tod = t.time_of_day();
  // %f: the fraction of the second in microseconds, six digits.
  const long long micros = tod.fractional_seconds() * 1000000LL / boost::posix_time::time_duration::ticks_per_second();
  std::string out;
  if (withDate) {
    const auto d = t.date();
    out = fmt::format("{:04}-{:02}-{:02} ", static_cast<int>(d.year()), static_cast<int>(d.month()),
                      static_cast<int>(d.day()));
  }
  out += fmt::format("{:02}:{:02}.{:02}.{:06}", tod.hours(), tod.minutes(), tod.seconds(), micros);
  return out;
}

// "%1% [%2%/%3%] [%4%] [%5%] %6%"
void formatRecord(const bl::record_view& rec, bl::formatting_ostream& out, bool withDate) {
  if (const auto ts = bl::extract<boost::posix_time::ptime>("TimeStamp", rec)) out << timeText(*ts, withDate);
  out << " [";
  if (const auto tid = bl::extract<bl::attributes::current_thread_id::value_type>("ThreadID", rec)) out << *tid;
  out << '/';
  const auto name = bl::extract<std::string>("ThreadName", rec);
  const std::string_view n = name ? std::string_view(*name) : std::string_view("unnamed_thread");
  out << n;
  for (std::size_t i = n.size(); i < kThreadNameLength; ++i) out << ' ';
  out << "] [";
  if (const auto line = bl::extract<unsigned int>("LineID", rec)) out << *line;
  out << "] [";
  if (const auto sev = bl::extract<Severity>("Severity", rec)) out << severityName(static_cast<int>(*sev));
  out << "] ";
  if (const auto msg = bl::extract<std::string>("Message", rec)) out << *msg;
}

bool passes(const bl::attribute_value_set& attrs, const std::atomic<int>& threshold) {
  const auto sev = bl::extract<Severity>("Severity", attrs);
  return sev && static_cast<int>(*sev) >= threshold.load(std::memory_order_relaxed);
}

// Files named "<name>_<8 digits>_<5 or more digits>.log", the names the file
// sink gives its files (pattern "<name>_%Y%m%d_%5N.log").
bool isOwnLogFile(const std::string& file, const std::string& name) {
  if (file.size() < name.size() + 1 || file.compare(0, name.size(), name) != 0 || file[name.size()] != '_')
    return false;
  std::string_view rest = std::string_view(file).substr(name.size() + 1);
  auto digits = [&rest](std::size_t minCount, std::size_t maxCount) {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n < minCount || n > maxCount) return false;
    rest.remove_prefix(n);
    return true;
  };
  if (!digits(8, 8) || rest.empty() || rest.front() != '_') return false;
  rest.remove_prefix(1);
  return digits(5, std::string_view::npos) && rest == ".log";
}

// Keeps the newest kMaxFiles log files of this program in `dir`.
void cleanUpOldLogs(const fs::path& dir, const std::string& name) {
  struct Entry {
    fs::path path;
    std::time_t time;
  };
  std::vector<Entry> files;
  boost::system::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    boost::system::error_code e;
    if (!fs::is_regular_file(it->symlink_status(e)) || e) continue;
    if (!isOwnLogFile(it->path().filename().string(), name)) continue;
    const std::time_t t = fs::last_write_time(it->path(), e);
    if (!e) files.push_back({it->path(), t});
  }
  if (files.size() <= kMaxFiles) return;
  std::stable_sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });
  for (std::size_t i = kMaxFiles; i < files.size(); ++i) {
    boost::system::error_code e;
    fs::remove(files[i].path, e);
  }
}

// The log directory for program `name` and requested directory `requested`;
// empty when no file can be written.
fs::path logDirectoryFor(const std::string& name, const std::string& requested) {
  fs::path dir;
  if (!requested.empty()) {
    dir = fs::path(requested);
  } else {
    const fs::path tmp = userTemporaryDirectory();
    if (tmp.empty()) {
      std::cerr << "Warning: Could not get system temp path. Will not be able to create the log file.\n";
      return {};
    }
    dir = tmp / "Qorvex" / "Tessra" / (name + "Log");
  }
  storeLogDirectory(dir.string());

  boost::system::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) {
    std::cerr << "Warning: Could not create directory '" << dir.string() << "'. Will try to log into the local directory.\n";
    ec.clear();
    const fs::path cwd = fs::current_path(ec);
    dir = cwd / (name + "Log");
    if (!ec) fs::create_directory(dir, ec);
    if (ec) {
      std::cerr << "Warning: Could not get create directory '" << dir.string()
                << "'. Will not be able to create the log file.\n";
      return {};
    }
  }
  if (!probeDirectoryWritable(dir)) {
    std::cerr << "Warning: Could not access directory '" << dir.string() << "'. Will not be able to create the log file.\n";
    return {};
  }
  return dir;
}

void addFileSink(State& s, const std::string& name, const std::string& requested) {
  const fs::path dir = logDirectoryFor(name, requested);
  if (dir.empty()) return;
  cleanUpOldLogs(dir, name);

  auto backend = boost::make_shared<bl::sinks::text_file_backend>(
      bl::keywords::file_name = dir / (name + "_%Y%m%d_%5N.log"),
      bl::keywords::open_mode = std::ios_base::out,
      bl::keywords::rotation_size = kRotationSize,
      bl::keywords::auto_flush = true,
      bl::keywords::auto_newline_mode = bl::sinks::insert_if_missing,
      bl::keywords::enable_final_rotation = true);
  backend->set_file_collector(bl::sinks::file::make_collector(
      bl::keywords::target = dir, bl::keywords::max_size = kMaxTotalSize,
      bl::keywords::min_free_space = kMinFreeSpace, bl::keywords::max_files = kMaxFiles));
  backend->scan_for_files(bl::sinks::file::scan_matching, true);

  auto sink = boost::make_shared<FileSink>(backend);
  sink->set_formatter([](const bl::record_view& rec, bl::formatting_ostream& out) { formatRecord(rec, out, true); });
  sink->set_filter([](const bl::attribute_value_set& attrs) { return passes(attrs, fileThreshold); });
  kept().core->add_sink(sink);
  s.file = sink;
  s.runningDirectory = dir.string();

  std::cout << "Will log to directory '" << dir.string() << "'" << std::endl;
  std::lock_guard lock(s.settings);
  s.programName = name;
}

void stopLocked(State& s) {
  auto core = kept().core;
  core->flush();
  core->remove_all_sinks();
  core->set_logging_enabled(false);
  enabled.store(false);
  stops.fetch_add(1);
  s.statistics.reset();
  s.statisticsBackend.reset();
  s.console.reset();
  s.file.reset();  // the backend's final rotation runs here
  s.running = false;
}

bool initLocked(State& s, const std::string& name, const std::string& requested, bool withFile) {
  if (s.running && enabled.load() && name == s.runningName && withFile == s.runningWithFile &&
      (!withFile || s.file) &&
      (requested == s.runningRequestedDirectory ||
       (withFile && (requested == s.runningDirectory || requested == s.runningStoredDirectory)))) {
    return true;  // already running with these settings: keep the one set of sinks
  }
  if (s.running || s.statistics || s.console || s.file) stopLocked(s);

  try {
    auto core = kept().core;
    if (!s.firstStartDone) {
      core->add_global_attribute("TimeStamp", bl::attributes::local_clock());
      core->add_global_attribute("LineID", bl::attributes::counter<unsigned int>(0, 1));
      core->add_global_attribute("ThreadID", bl::attributes::current_thread_id());
      s.firstStartDone = true;
      setThreadName("main");
    }
    s.statisticsBackend = boost::make_shared<detail::StatisticsLoggerBackend>();
    s.statistics = boost::make_shared<StatisticsSink>(s.statisticsBackend);
    core->add_sink(s.statistics);

    auto backend = boost::make_shared<bl::sinks::text_ostream_backend>();
    backend->add_stream(boost::shared_ptr<std::ostream>(&std::clog, boost::null_deleter()));
    backend->auto_flush(true);
    s.console = boost::make_shared<ConsoleSink>(backend);
    s.console->set_formatter(
        [](const bl::record_view& rec, bl::formatting_ostream& out) { formatRecord(rec, out, false); });
    s.console->set_filter([](const bl::attribute_value_set& attrs) { return passes(attrs, consoleThreshold); });
    core->add_sink(s.console);

    core->set_logging_enabled(true);
    enabled.store(true);
  } catch (const std::exception& e) {
    std::cerr << "Error: Caught exception '" << e.what() << "' during console logging start." << std::endl;
    return false;
  }

  s.running = true;
  s.runningName = name;
  s.runningRequestedDirectory = requested;
  s.runningDirectory.clear();
  s.runningWithFile = withFile;

  if (withFile) {
    try {
      addFileSink(s, name, requested);
    } catch (const std::exception& e) {
      std::cerr << "Warning: Caught exception '" << e.what()
                << "' during file logging start. Will not log to file." << std::endl;
    }
    std::lock_guard settingsLock(s.settings);
    s.runningStoredDirectory = s.logDirectory;
  }
  // Stopped at exit, before the destructors of the logging core and logger
  // built at load: the file sink ends its last file, and a thread still
  // running then (a module worker whose join timed out) finds logging off
  // instead of writing into destroyed objects.
  if (!s.atExitRegistered) {
    s.atExitRegistered = true;
    std::atexit([] { stopLogging(); });
  }
  return true;
}

// Loading the library: the core stays off until logging::init.
struct DisableAtLoad {
  DisableAtLoad() {
    try {
      auto core = kept().core;
      if (core->get_global_attributes().empty()) core->set_logging_enabled(false);
    } catch (...) {
      std::cerr << "Error: Caught exception during logging initialization." << std::endl;
    }
  }
};
const DisableAtLoad disableAtLoad;

}  // namespace

bool init(const std::string& programName, const std::string& directory, bool withFile) {
  try {
    State& s = state();
    std::lock_guard lock(s.control);
    return initLocked(s, programName, directory, withFile);
  } catch (const std::exception& e) {
    std::cerr << "Error: Caught exception '" << e.what() << "' during console logging start." << std::endl;
    return false;
  }
}

std::uint64_t runNumber() noexcept { return stops.load(); }

bool initLogging(const std::string& programName) { return init(programName, getLogDirectory(), true); }

void setLevel(int severity) {
  consoleThreshold.store(severity);
  fileThreshold.store(severity);
}
void setConsoleLevel(int severity) { consoleThreshold.store(severity); }
void setFileLevel(int severity) { fileThreshold.store(severity); }
int consoleLevel() { return consoleThreshold.load(); }
int fileLevel() { return fileThreshold.load(); }

void setLogDirectory(const std::string& directory) {
  try {
    State& s = state();
    std::lock_guard lock(s.control);
    std::string name;
    {
      std::lock_guard settingsLock(s.settings);
      s.logDirectory = directory;
      name = s.programName;
    }
    if (enabled.load()) {
      stopLocked(s);
      initLocked(s, name, directory, true);
    }
  } catch (const std::exception& e) {
    std::cerr << "Warning: Caught exception '" << e.what() << "' during file logging start. Will not log to file."
              << std::endl;
  }
}

std::string getLogDirectory() {
  std::lock_guard lock(state().settings);
  return state().logDirectory;
}

void stopLogging() {
  try {
    State& s = state();
    std::lock_guard lock(s.control);
    stopLocked(s);
  } catch (...) {
  }
}

bool isEnabled() noexcept { return enabled.load(); }

void warnOnConsole(const std::string& message) noexcept {
  if (enabled.load()) {
    detail::write(static_cast<int>(Severity::warning), message);
    return;
  }
  try {
    std::clog << "Warning: " << message << std::endl;
  } catch (...) {
  }
}

void setThreadName(const std::string& name) {
  kept().core->add_thread_attribute(kept().threadName,
                                        bl::attributes::constant<std::string>(std::string(utf8Prefix(name, kThreadNameLength))));
}

namespace detail {

std::uint64_t statisticsCount(int severity) {
  State& s = state();
  std::lock_guard lock(s.control);
  return s.statisticsBackend ? s.statisticsBackend->count(severity) : 0;
}

bool isOpen(int) noexcept {
  // The statistics sink has no filter: while logging runs, every record is formed.
  return enabled.load(std::memory_order_relaxed);
}

void write(int severity, const std::string& message) noexcept {
  try {
    auto& lg = kept().logger;
    if (bl::record rec = lg.open_record(bl::keywords::severity = static_cast<Severity>(severity))) {
      bl::record_ostream strm(rec);
      strm << message;
      strm.flush();
      lg.push_record(boost::move(rec));
    }
  } catch (...) {
  }
}

}  // namespace detail
}  // namespace qorvex::logging
