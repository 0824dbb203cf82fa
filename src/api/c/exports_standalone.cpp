// Exports that need neither a handle nor a server.
#include <qorvex/qxapi.h>

#include <boost/json.hpp>

#include <cstring>
#include <string>

#include "api/c/api_barrier.hpp"
#include "api/common/api_session.hpp"
#include "logging/logger.hpp"
#include "qxInterface/qxCore/compile/cadl_compiler.hpp"
#include "utils/mem/thread_start.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/mem/read_mem_file.hpp"
#include "utils/static_tables/build_identity.hpp"

using namespace qorvex;
using namespace qorvex::capi;

namespace {

constexpr const char* kImplementations = "qxAPI_Core";
constexpr double kSecondsPerTick = 1.0 / 210e6;

void replaceMessages(QXCompileResult* result, const std::string& text) {
  delete[] result->messages;
  result->messages = nullptr;
  auto* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  result->messages = copy;
}

}  // namespace

extern "C" {

QXResult_enum qxAPICompileCadl(const char* sourceCode, const char* deviceType, const char* deviceOptions,
                               unsigned int index, const char* parameters, QXCompileResult* result) {
  if (sourceCode == nullptr || deviceType == nullptr || result == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  // A compile may use the memory up: this thread's exception storage must
  // be in place before, or its allocation failure ends the process.
  if (!prepareThreadForWork()) return QX_ERROR_MALLOC;
  std::string errorText;
  const int code = runApiCallGuarded(
      [&] {
        auto [image, document] = compileCadl(sourceCode, deviceType, deviceOptions ? deviceOptions : "", index,
                                             parameters ? parameters : "{}");
        result->elfSize = static_cast<std::uint32_t>(image.size());
        delete[] result->elfData;
        result->elfData = nullptr;
        result->elfData = new std::uint8_t[image.size()];
        std::memcpy(result->elfData, image.data(), image.size());
        // The result document ("messages" and "maxelfsize") as the message text.
        replaceMessages(result, document);
      },
      &errorText);
  if (!errorText.empty()) {
    delete[] result->elfData;
    result->elfData = nullptr;
    result->elfSize = 0;
    // The message document costs memory too: out of memory, the code stands
    // alone (no messages) rather than ending the program.
    const int written = runApiCallGuarded(
        [&] {
          boost::json::object messages;
          messages["messages"] = "Error: " + errorText;
          replaceMessages(result, boost::json::serialize(messages));
        },
        nullptr);
    if (written != 0) {
      delete[] result->messages;
      result->messages = nullptr;
    }
  }
  return toResult(code);
}

QXResult_enum ReadMEMFile(const char* fileName, char* buffer, int bufferSize, int* bytesWritten) {
  if (buffer == nullptr || fileName == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  // A negative size cannot describe a buffer.
  if (bufferSize < 0) return QX_ERROR_INVALID_ARGUMENT;
  int readerCode = 0;
  const int code = runApiCallGuarded(
      [&] {
        readerCode = writeBuffer(fileName, reinterpret_cast<unsigned char*>(buffer),
                                 static_cast<unsigned>(bufferSize), bytesWritten);
      },
      nullptr);
  return toResult(code != 0 ? code : readerCode);
}

QXResult_enum qxAPIGetVersion(const char** version) {
  if (version == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  *version = ApiSession::kVersionText;
  return QX_SUCCESS;
}

QXResult_enum qxAPIGetRevision(unsigned int* revision) {
  if (revision == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  *revision = ApiSession::revision();
  return QX_SUCCESS;
}

QXResult_enum qxAPIGetCommitHash(const char** commitHash) {
  if (commitHash == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  // The hash view refers to a NUL-terminated literal of the build.
  *commitHash = tables::commitHash().data();
  return QX_SUCCESS;
}

void qxAPISetDebugLevel(int severity) {
  runApiCallGuarded(
      [&] {
        logging::initLogging("qxAPI");
        logging::setLevel(severity);
      },
      nullptr);
}

void qxAPIWriteDebugLog(int severity, const char* message) {
  if (message == nullptr) return;
  runApiCallGuarded([&] { QX_LOG_LEVEL(severity) << message; }, nullptr);
}

double qxAPISecondsTimeStamp(unsigned long long timeStamp) {
  return static_cast<double>(timeStamp) * kSecondsPerTick;
}

QXResult_enum qxAPIListImplementations(char* implementations, unsigned int bufferSize) {
  if (implementations == nullptr) return QX_ERROR_INVALID_ARGUMENT;
  const std::size_t length = std::strlen(kImplementations);
  if (bufferSize < length + 1) return QX_ERROR_LENGTH;
  std::strncpy(implementations, kImplementations, bufferSize - 1);
  implementations[bufferSize - 1] = '\0';
  return QX_SUCCESS;
}

}  // extern "C"
