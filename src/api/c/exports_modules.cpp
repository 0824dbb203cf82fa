// Modules by handle: create, configure, run, read results, remove.
#include <qorvex/qxapi.h>

#include <cstring>
#include <string>

#include "api/c/api_barrier.hpp"
#include "api/c/module_event_conversion.hpp"
#include "api/c/out_params.hpp"
#include "api/c/wide_text.hpp"
#include "api/common/api_session.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/utf8_text.hpp"

using namespace qorvex;
using namespace qorvex::capi;

extern "C" {

QXResult_enum qxAPIModCreate(QXConnectionProxy* conn, unsigned long long* handle, const char* moduleName) {
  if (handle == nullptr || moduleName == nullptr) return kInvalidArgument;
  std::uint64_t created = 0;
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { created = s.createModule(moduleName, nullptr); });
  if (code == 0) *handle = created;
  return code;
}

QXResult_enum qxAPIModClear(QXConnectionProxy* conn, unsigned long long handle) {
  // Events the caller did not release are freed with the module's event set.
  return onSession(conn, [&](ApiSession& s) {
    // A handle whose module is gone is refused as any unknown one.
    if (!s.clearModule(handle)) s.raiseNoModule(handle, "No module found for the handle specified.");
  });
}

QXResult_enum qxAPIModExecute(QXConnectionProxy* conn, unsigned long long handle) {
  return onSession(conn, [&](ApiSession& s) { s.executeModule(handle); });
}

QXResult_enum qxAPIModTrigger(QXConnectionProxy* conn, unsigned long long handle) {
  return onSession(conn, [&](ApiSession& s) { s.triggerModule(handle); });
}

QXResult_enum qxAPIModFinish(QXConnectionProxy* conn, unsigned long long handle) {
  return onSession(conn, [&](ApiSession& s) { s.finishModule(handle); });
}

QXResult_enum qxAPIModFinished(QXConnectionProxy* conn, unsigned long long handle, long long* finished) {
  if (finished == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { *finished = s.isModuleFinished(handle) ? 1 : 0; });
}

QXResult_enum qxAPIModProgress(QXConnectionProxy* conn, unsigned long long handle, double* progress) {
  if (progress == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { *progress = s.moduleProgress(handle); });
}

QXResult_enum qxAPIModSubscribe(QXConnectionProxy* conn, unsigned long long handle, const char* path) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.subscribeModule(handle, path); });
}

QXResult_enum qxAPIModUnSubscribe(QXConnectionProxy* conn, unsigned long long handle, const char* path) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.unsubscribeModule(handle, path); });
}

QXResult_enum qxAPIModSave(QXConnectionProxy* conn, unsigned long long handle, const char* fileName) {
  if (fileName == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.saveModule(handle, fileName); });
}

QXResult_enum qxAPIModRead(QXConnectionProxy* conn, unsigned long long handle, const char* path) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.readModuleToCursor(handle, path); });
}

QXResult_enum qxAPIModNextNode(QXConnectionProxy* conn, unsigned long long handle, char* path,
                               unsigned int bufferSize, QXValueType_enum* valueType, unsigned long long* chunks) {
  if (path == nullptr || valueType == nullptr || chunks == nullptr) return kInvalidArgument;
  // Nothing can be written into a buffer without room for the terminator.
  if (bufferSize == 0) return QX_ERROR_LENGTH;
  std::string nodePath;
  std::uint32_t type = 0;
  std::uint64_t count = 0;
  const QXResult_enum code =
      onSession(conn, [&](ApiSession& s) { s.selectNextModuleNode(handle, nodePath, type, count); });
  if (code != 0) return code;
  *chunks = count;
  *valueType = static_cast<QXValueType_enum>(type);
  const std::size_t fits = utf8PrefixLength(nodePath, bufferSize - 1);
  std::memcpy(path, nodePath.data(), fits);
  std::memset(path + fits, 0, bufferSize - fits);
  return nodePath.size() + 1 > bufferSize ? QX_ERROR_LENGTH : QX_SUCCESS;
}

QXResult_enum qxAPIModGetChunk(QXConnectionProxy* conn, unsigned long long handle, unsigned long long chunkIndex,
                               QXModuleEvent** event) {
  if (event == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) {
    s.useCurrentModuleNode(handle, [&](const CoreNodeTree::value_type& node, ModuleEventSet& events) {
      convertModuleChunk(node, chunkIndex, event, events);
    });
  });
}

QXResult_enum qxAPIModEventDeallocate(QXConnectionProxy* conn, unsigned long long handle, QXModuleEvent* event) {
  return onSession(conn, [&](ApiSession& s) {
    s.useModuleEvents(handle, [&](ModuleEventSet& events) { releaseModuleEvent(events, event); });
  });
}

QXResult_enum qxAPIModGetDouble(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                double* value) {
  if (path == nullptr || value == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { *value = s.getModuleDouble(handle, path); });
}

QXResult_enum qxAPIModGetInteger(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                 long long* value) {
  if (path == nullptr || value == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { *value = s.getModuleInteger(handle, path); });
}

QXResult_enum qxAPIModGetString(QXConnectionProxy* conn, unsigned long long handle, const char* path, char* buffer,
                                unsigned int* length, unsigned int bufferSize) {
  if (path == nullptr || buffer == nullptr || length == nullptr) return kInvalidArgument;
  std::string text;
  const QXResult_enum code = onSession(conn, [&](ApiSession& s) { text = s.getModuleString(handle, path); });
  return toResult(copyStringResult(code, text, buffer, bufferSize, length));
}

QXResult_enum qxAPIModGetStringUnicode(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                       wchar_t* buffer, unsigned int* length, unsigned int bufferSize) {
  if (path == nullptr || buffer == nullptr || length == nullptr) return kInvalidArgument;
  std::wstring text;
  const QXResult_enum code =
      onSession(conn, [&](ApiSession& s) { text = utf8ToWide(s.getModuleString(handle, path)); });
  return toResult(copyWideStringResult(code, text, buffer, bufferSize, length));
}

QXResult_enum qxAPIModGetVector(QXConnectionProxy* conn, unsigned long long handle, const char* path, void* buffer,
                                unsigned int* bufferSize, QXVectorElementType_enum* elementType,
                                unsigned int* count) {
  if (path == nullptr || buffer == nullptr || bufferSize == nullptr || elementType == nullptr || count == nullptr) {
    return kInvalidArgument;
  }
  return onSession(conn, [&](ApiSession& s) {
    std::uint32_t type = 0;
    try {
      s.getVector(handle, path, buffer, *bufferSize, type, *count);
    } catch (...) {
      *elementType = static_cast<QXVectorElementType_enum>(type);
      throw;
    }
    *elementType = static_cast<QXVectorElementType_enum>(type);
  });
}

QXResult_enum qxAPIModListNodes(QXConnectionProxy* conn, unsigned long long handle, const char* path, char* buffer,
                                unsigned int bufferSize, unsigned int flags) {
  if (path == nullptr || buffer == nullptr) return kInvalidArgument;
  std::string text;
  const QXResult_enum code =
      onSession(conn, [&](ApiSession& s) { text = joinLines(s.listModuleNodes(handle, path, flags)); });
  if (code != 0) return code;
  if (text.size() >= bufferSize) return QX_ERROR_LENGTH;
  // The rest of the buffer is zero-filled.
  std::strncpy(buffer, text.c_str(), bufferSize - 1);
  buffer[bufferSize - 1] = '\0';
  return QX_SUCCESS;
}

QXResult_enum qxAPIModListNodesJSON(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                    char* buffer, unsigned int bufferSize, unsigned int flags) {
  if (path == nullptr || buffer == nullptr) return kInvalidArgument;
  std::string text;
  const QXResult_enum code =
      onSession(conn, [&](ApiSession& s) { text = s.listModuleNodesJson(handle, path, flags); });
  return toResult(copyStringToBuffer(code, text, buffer, bufferSize));
}

QXResult_enum qxAPIModSetDoubleData(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                    double value) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.setModuleParameter(handle, path, value); });
}

QXResult_enum qxAPIModSetIntegerData(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                     long long value) {
  if (path == nullptr) return kInvalidArgument;
  return onSession(conn,
                   [&](ApiSession& s) { s.setModuleParameter(handle, path, static_cast<std::int64_t>(value)); });
}

QXResult_enum qxAPIModSetByteArray(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                   unsigned char* bytes, unsigned int length) {
  if (path == nullptr || bytes == nullptr) return kInvalidArgument;
  // Copied inside the barrier: out of memory is a code, not an abort.
  return onSession(conn, [&](ApiSession& s) {
    s.setModuleParameter(handle, path, std::string(reinterpret_cast<const char*>(bytes), length));
  });
}

QXResult_enum qxAPIModSetString(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                const char* text) {
  if (path == nullptr || text == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.setModuleParameter(handle, path, limitedText(text)); });
}

QXResult_enum qxAPIModSetStringUnicode(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                       const wchar_t* text) {
  if (path == nullptr || text == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) { s.setModuleParameter(handle, path, limitedWideText(text)); });
}

QXResult_enum qxAPIModSetVector(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                const void* data, QXVectorElementType_enum elementType, unsigned int count) {
  if (path == nullptr || data == nullptr) return kInvalidArgument;
  return onSession(conn, [&](ApiSession& s) {
    s.setModuleParameter(handle, path, data, static_cast<std::int32_t>(elementType), count);
  });
}

}  // extern "C"
