// Allocation and release of the records that C callers own.
#include <qorvex/qxapi.h>

#include <new>

extern "C" {

QXEvent* qxAPIAllocateEventEx(void) { return new (std::nothrow) QXEvent; }

void qxAPIDeallocateEventEx(QXEvent* event) { delete event; }

QXCompileResult* qxAPIAllocateCompileResult(void) {
  auto* result = new (std::nothrow) QXCompileResult;
  if (result != nullptr) {
    result->elfData = nullptr;
    result->elfSize = 0;
    result->messages = nullptr;
  }
  return result;
}

void qxAPIDeallocateCompileResult(QXCompileResult* result) {
  if (result == nullptr) return;
  delete[] result->elfData;
  delete[] result->messages;
  delete result;
}

}  // extern "C"
