/* The C interface of the library: connection handles, node values, polls,
 * modules and the stand-alone helpers. Every function that can fail returns a
 * QXResult_enum code (0 for success); qxAPIGetLastError gives the failure's
 * text. Texts passed as `const char*` are NUL-terminated UTF-8. `wchar_t`
 * texts are NUL-terminated UTF-32 on this platform; lengths and buffer sizes
 * of wide texts count wchar_t units. */
#ifndef QORVEX_QXAPI_H
#define QORVEX_QXAPI_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include <qorvex/records.h>
#include <qorvex/result_codes.h>

#if defined(QORVEX_BUILDING_CAPI)
#define QXAPI_EXPORT __attribute__((visibility("default")))
#else
#define QXAPI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque connection handle from qxAPIInit. */
typedef struct QXConnectionProxy QXConnectionProxy;

/* Protocol level of a connection. */
typedef enum QXAPIVersion_enum {
  QX_API_LEVEL_0 = 0,
  QX_API_LEVEL_1 = 1,
  QX_API_LEVEL_4 = 4,
  QX_API_LEVEL_5 = 5,
  QX_API_LEVEL_6 = 6
} QXAPIVersion_enum;

/* Element types of vector values. */
typedef enum QXVectorElementType_enum {
  QX_VECTOR_ELEMENT_UINT8 = 0,
  QX_VECTOR_ELEMENT_UINT16 = 1,
  QX_VECTOR_ELEMENT_UINT32 = 2,
  QX_VECTOR_ELEMENT_UINT64 = 3,
  QX_VECTOR_ELEMENT_FLOAT = 4,
  QX_VECTOR_ELEMENT_DOUBLE = 5,
  QX_VECTOR_ELEMENT_ASCIIZ = 6,
  QX_VECTOR_ELEMENT_COMPLEX_FLOAT = 7,
  QX_VECTOR_ELEMENT_COMPLEX_DOUBLE = 8
} QXVectorElementType_enum;

/* Bits of the `flags` argument of the list functions. */
typedef enum qxListEnum {
  QX_LIST_NONE = 0x00,
  QX_LIST_RECURSIVE = 0x01,
  QX_LIST_ABSOLUTE = 0x02,
  QX_LIST_LEAFSONLY = 0x04,
  QX_LIST_SETTINGSONLY = 0x08,
  QX_LIST_STREAMINGONLY = 0x10,
  QX_LIST_SUBSCRIBEDONLY = 0x20,
  QX_LIST_BASECHANNEL = 0x40,
  QX_LIST_GETONLY = 0x80,
  QX_LIST_EXCLUDEVECTORS = 0x01000000,
  QX_LIST_EXCLUDESTREAMING = 0x00100000
} qxListEnum;

/* ---- Records of module results ---- */

typedef struct QXTriggerSample {
  uint64_t timeStamp;
  uint64_t sampleTick;
  uint32_t trigger;
  uint32_t missedTriggers;
  uint32_t awgTrigger;
  uint32_t dio;
  uint32_t sequenceIndex;
} QXTriggerSample; /* 40 bytes */

typedef struct QXCounterSample {
  uint64_t timeStamp;
  uint32_t counter;
  uint32_t trigger;
} QXCounterSample; /* 16 bytes */

typedef struct QXImpedanceSample {
  uint64_t timeStamp;
  double realZ;
  double imagZ;
  double frequency;
  double phase;
  uint32_t flags;
  uint32_t trigger;
  double param0;
  double param1;
  double drive;
  double bias;
} QXImpedanceSample; /* 80 bytes */

typedef struct QXAsyncReply {
  uint64_t timeStamp;
  uint64_t sampleTimeStamp;
  uint16_t command;
  uint16_t resultCode;
  uint32_t tag;
} QXAsyncReply; /* 24 bytes */

typedef struct QXDoubleDataTS {
  uint64_t timeStamp;
  double value;
} QXDoubleDataTS;

typedef struct QXIntegerDataTS {
  uint64_t timeStamp;
  int64_t value;
} QXIntegerDataTS;

typedef struct QXComplexData {
  uint64_t timeStamp;
  double real;
  double imag;
} QXComplexData;

typedef struct QXTreeChange {
  uint32_t action;
  char name[32];
} QXTreeChange; /* 36 bytes */

typedef struct QXTreeChangeTS {
  uint64_t timeStamp;
  uint32_t action;
  char name[32];
} QXTreeChangeTS; /* 48 bytes */

typedef struct QXByteArray {
  uint32_t length;
  uint8_t bytes[];
} QXByteArray;

#pragma pack(push, 4)
typedef struct QXByteArrayTS {
  uint64_t timeStamp;
  uint32_t length;
  uint8_t bytes[];
} QXByteArrayTS; /* 12 bytes + length */
#pragma pack(pop)

/* One chunk of one node of a module's results, in a single heap block:
 * `header` points at `headerStorage`, `value` at the value data after it. */
typedef struct QXModuleEvent {
  uint64_t allocatedSize;
  QXChunkHeader* header;
  uint32_t valueType;
  uint32_t count;
  char path[256];
  union {
    void* untyped;
    double* doubleData;
    QXDoubleDataTS* doubleDataTS;
    int64_t* integerData;
    QXIntegerDataTS* integerDataTS;
    QXComplexData* complexData;
    QXDemodSample* demodSample;
    QXAuxInSample* auxInSample;
    QXDIOSample* dioSample;
    QXTriggerSample* triggerSample;
    QXCounterSample* counterSample;
    QXImpedanceSample* impedanceSample;
    QXAsyncReply* asyncReply;
    QXTreeChange* treeChange;
    QXTreeChangeTS* treeChangeTS;
    QXByteArray* byteArray;
    QXByteArrayTS* byteArrayTS;
  } value;
  QXChunkHeader headerStorage;
  /* value data follows (offset 472) */
} QXModuleEvent;

/* ---- Frame ---- */
QXAPI_EXPORT QXResult_enum qxAPIInit(QXConnectionProxy** conn);
QXAPI_EXPORT QXResult_enum qxAPIDestroy(QXConnectionProxy* conn);
QXAPI_EXPORT QXResult_enum qxAPIConnect(QXConnectionProxy* conn, const char* hostname, unsigned short port);
QXAPI_EXPORT QXResult_enum qxAPIConnectEx(QXConnectionProxy* conn, const char* hostname, unsigned short port,
                                          QXAPIVersion_enum apiLevel, const char* implementation);
QXAPI_EXPORT QXResult_enum qxAPIDisconnect(QXConnectionProxy* conn);
QXAPI_EXPORT QXResult_enum qxAPIGetLastError(QXConnectionProxy* conn, char* buffer, unsigned int bufferSize);
QXAPI_EXPORT QXResult_enum qxAPIGetError(QXResult_enum result, char** buffer, int* base);

/* ---- Records ---- */
QXAPI_EXPORT QXEvent* qxAPIAllocateEventEx(void);
QXAPI_EXPORT void qxAPIDeallocateEventEx(QXEvent* event);
QXAPI_EXPORT QXCompileResult* qxAPIAllocateCompileResult(void);
QXAPI_EXPORT void qxAPIDeallocateCompileResult(QXCompileResult* result);

/* ---- Node values ---- */
QXAPI_EXPORT QXResult_enum qxAPIGetValueD(QXConnectionProxy* conn, const char* path, double* value);
QXAPI_EXPORT QXResult_enum qxAPIGetValueI(QXConnectionProxy* conn, const char* path, long long* value);
QXAPI_EXPORT QXResult_enum qxAPIGetValueB(QXConnectionProxy* conn, const char* path, unsigned char* buffer,
                                          unsigned int* length, unsigned int bufferSize);
QXAPI_EXPORT QXResult_enum qxAPIGetValueString(QXConnectionProxy* conn, const char* path, char* buffer,
                                               unsigned int* length, unsigned int bufferSize);
QXAPI_EXPORT QXResult_enum qxAPIGetValueStringUnicode(QXConnectionProxy* conn, const char* path, wchar_t* buffer,
                                                      unsigned int* length, unsigned int bufferSize);
QXAPI_EXPORT QXResult_enum qxAPIGetComplexData(QXConnectionProxy* conn, const char* path, double* real,
                                               double* imag);
QXAPI_EXPORT QXResult_enum qxAPIGetDemodSample(QXConnectionProxy* conn, const char* path, QXDemodSample* sample);
QXAPI_EXPORT QXResult_enum qxAPIGetAuxInSample(QXConnectionProxy* conn, const char* path, QXAuxInSample* sample);
QXAPI_EXPORT QXResult_enum qxAPIGetDIOSample(QXConnectionProxy* conn, const char* path, QXDIOSample* sample);
QXAPI_EXPORT QXResult_enum qxAPISetValueD(QXConnectionProxy* conn, const char* path, double value);
QXAPI_EXPORT QXResult_enum qxAPISetValueI(QXConnectionProxy* conn, const char* path, long long value);
QXAPI_EXPORT QXResult_enum qxAPISetValueB(QXConnectionProxy* conn, const char* path, unsigned char* bytes,
                                          unsigned int length);
QXAPI_EXPORT QXResult_enum qxAPISetValueString(QXConnectionProxy* conn, const char* path, const char* text);
QXAPI_EXPORT QXResult_enum qxAPISetValueStringUnicode(QXConnectionProxy* conn, const char* path,
                                                      const wchar_t* text);
QXAPI_EXPORT QXResult_enum qxAPISetComplexData(QXConnectionProxy* conn, const char* path, double real, double imag);
QXAPI_EXPORT QXResult_enum qxAPISetVector(QXConnectionProxy* conn, const char* path, const void* data,
                                          unsigned char elementType, unsigned long long count);
QXAPI_EXPORT QXResult_enum qxAPIAsyncSetDoubleData(QXConnectionProxy* conn, const char* path, double value);
QXAPI_EXPORT QXResult_enum qxAPIAsyncSetIntegerData(QXConnectionProxy* conn, const char* path, long long value);
QXAPI_EXPORT QXResult_enum qxAPIAsyncSetByteArray(QXConnectionProxy* conn, const char* path, unsigned char* bytes,
                                                  unsigned int length);
QXAPI_EXPORT QXResult_enum qxAPIAsyncSetString(QXConnectionProxy* conn, const char* path, const char* text);
QXAPI_EXPORT QXResult_enum qxAPIAsyncSetStringUnicode(QXConnectionProxy* conn, const char* path,
                                                      const wchar_t* text);
QXAPI_EXPORT QXResult_enum qxAPISyncSetValueD(QXConnectionProxy* conn, const char* path, double* value);
QXAPI_EXPORT QXResult_enum qxAPISyncSetValueI(QXConnectionProxy* conn, const char* path, long long* value);
QXAPI_EXPORT QXResult_enum qxAPISyncSetValueB(QXConnectionProxy* conn, const char* path, unsigned char* buffer,
                                              unsigned int* length, unsigned int bufferSize);
QXAPI_EXPORT QXResult_enum qxAPISyncSetValueString(QXConnectionProxy* conn, const char* path, const char* text);
QXAPI_EXPORT QXResult_enum qxAPISyncSetValueStringUnicode(QXConnectionProxy* conn, const char* path,
                                                          const wchar_t* text);
QXAPI_EXPORT QXResult_enum qxAPIBeginTransaction(QXConnectionProxy* conn);
QXAPI_EXPORT QXResult_enum qxAPIEndTransaction(QXConnectionProxy* conn);
QXAPI_EXPORT QXResult_enum qxAPITransactionalSetDouble(QXConnectionProxy* conn, const char* path, double value);
QXAPI_EXPORT QXResult_enum qxAPITransactionalSetInt(QXConnectionProxy* conn, const char* path, long long value);
QXAPI_EXPORT QXResult_enum qxAPITransactionalSetBytes(QXConnectionProxy* conn, const char* path,
                                                      unsigned char* bytes, unsigned int length);
QXAPI_EXPORT QXResult_enum qxAPITransactionalSetComplex(QXConnectionProxy* conn, const char* path, double real,
                                                        double imag);
QXAPI_EXPORT QXResult_enum qxAPITransactionalSetVector(QXConnectionProxy* conn, const char* path, const void* data,
                                                       unsigned char elementType, unsigned long long count);

/* ---- Subscriptions, polls, server commands ---- */
QXAPI_EXPORT QXResult_enum qxAPISubscribe(QXConnectionProxy* conn, const char* path);
QXAPI_EXPORT QXResult_enum qxAPIUnSubscribe(QXConnectionProxy* conn, const char* path);
QXAPI_EXPORT QXResult_enum qxAPIAsyncSubscribe(QXConnectionProxy* conn, const char* path, unsigned int tag);
QXAPI_EXPORT QXResult_enum qxAPIAsyncUnSubscribe(QXConnectionProxy* conn, const char* path, unsigned int tag);
QXAPI_EXPORT QXResult_enum qxAPIGetValueAsPollData(QXConnectionProxy* conn, const char* path);
QXAPI_EXPORT QXResult_enum qxAPIAsyncGetValueAsPollData(QXConnectionProxy* conn, const char* path,
                                                        unsigned int tag);
QXAPI_EXPORT QXResult_enum qxAPIPollDataEx(QXConnectionProxy* conn, QXEvent* event,
                                           unsigned int timeOutMilliseconds);
QXAPI_EXPORT QXResult_enum qxAPISync(QXConnectionProxy* conn);
QXAPI_EXPORT QXResult_enum qxAPIListNodes(QXConnectionProxy* conn, const char* path, char* buffer,
                                          unsigned int bufferSize, unsigned int flags);
QXAPI_EXPORT QXResult_enum qxAPIListNodesJSON(QXConnectionProxy* conn, const char* path, char* buffer,
                                              unsigned int bufferSize, unsigned int flags);
QXAPI_EXPORT QXResult_enum qxAPIConnectDevice(QXConnectionProxy* conn, const char* deviceSerial,
                                              const char* deviceInterface, const char* interfaceParams);
QXAPI_EXPORT QXResult_enum qxAPIDisconnectDevice(QXConnectionProxy* conn, const char* deviceSerial);
QXAPI_EXPORT QXResult_enum qxAPIEchoDevice(QXConnectionProxy* conn, const char* deviceSerial);
QXAPI_EXPORT QXResult_enum qxAPIUpdateDevices(QXConnectionProxy* conn);
QXAPI_EXPORT QXResult_enum qxAPIGetConnectionAPILevel(QXConnectionProxy* conn, QXAPIVersion_enum* level);

/* ---- Modules ---- */
QXAPI_EXPORT QXResult_enum qxAPIModCreate(QXConnectionProxy* conn, unsigned long long* handle,
                                          const char* moduleName);
QXAPI_EXPORT QXResult_enum qxAPIModClear(QXConnectionProxy* conn, unsigned long long handle);
QXAPI_EXPORT QXResult_enum qxAPIModExecute(QXConnectionProxy* conn, unsigned long long handle);
QXAPI_EXPORT QXResult_enum qxAPIModTrigger(QXConnectionProxy* conn, unsigned long long handle);
QXAPI_EXPORT QXResult_enum qxAPIModFinish(QXConnectionProxy* conn, unsigned long long handle);
QXAPI_EXPORT QXResult_enum qxAPIModFinished(QXConnectionProxy* conn, unsigned long long handle, long long* finished);
QXAPI_EXPORT QXResult_enum qxAPIModProgress(QXConnectionProxy* conn, unsigned long long handle, double* progress);
QXAPI_EXPORT QXResult_enum qxAPIModSubscribe(QXConnectionProxy* conn, unsigned long long handle, const char* path);
QXAPI_EXPORT QXResult_enum qxAPIModUnSubscribe(QXConnectionProxy* conn, unsigned long long handle,
                                               const char* path);
QXAPI_EXPORT QXResult_enum qxAPIModSave(QXConnectionProxy* conn, unsigned long long handle, const char* fileName);
QXAPI_EXPORT QXResult_enum qxAPIModRead(QXConnectionProxy* conn, unsigned long long handle, const char* path);
QXAPI_EXPORT QXResult_enum qxAPIModNextNode(QXConnectionProxy* conn, unsigned long long handle, char* path,
                                            unsigned int bufferSize, QXValueType_enum* valueType,
                                            unsigned long long* chunks);
QXAPI_EXPORT QXResult_enum qxAPIModGetChunk(QXConnectionProxy* conn, unsigned long long handle,
                                            unsigned long long chunkIndex, QXModuleEvent** event);
QXAPI_EXPORT QXResult_enum qxAPIModEventDeallocate(QXConnectionProxy* conn, unsigned long long handle,
                                                   QXModuleEvent* event);
QXAPI_EXPORT QXResult_enum qxAPIModGetDouble(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                             double* value);
QXAPI_EXPORT QXResult_enum qxAPIModGetInteger(QXConnectionProxy* conn, unsigned long long handle,
                                              const char* path, long long* value);
QXAPI_EXPORT QXResult_enum qxAPIModGetString(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                             char* buffer, unsigned int* length, unsigned int bufferSize);
QXAPI_EXPORT QXResult_enum qxAPIModGetStringUnicode(QXConnectionProxy* conn, unsigned long long handle,
                                                    const char* path, wchar_t* buffer, unsigned int* length,
                                                    unsigned int bufferSize);
QXAPI_EXPORT QXResult_enum qxAPIModGetVector(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                             void* buffer, unsigned int* bufferSize,
                                             QXVectorElementType_enum* elementType, unsigned int* count);
QXAPI_EXPORT QXResult_enum qxAPIModListNodes(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                             char* buffer, unsigned int bufferSize, unsigned int flags);
QXAPI_EXPORT QXResult_enum qxAPIModListNodesJSON(QXConnectionProxy* conn, unsigned long long handle,
                                                 const char* path, char* buffer, unsigned int bufferSize,
                                                 unsigned int flags);
QXAPI_EXPORT QXResult_enum qxAPIModSetDoubleData(QXConnectionProxy* conn, unsigned long long handle,
                                                 const char* path, double value);
QXAPI_EXPORT QXResult_enum qxAPIModSetIntegerData(QXConnectionProxy* conn, unsigned long long handle,
                                                  const char* path, long long value);
QXAPI_EXPORT QXResult_enum qxAPIModSetByteArray(QXConnectionProxy* conn, unsigned long long handle,
                                                const char* path, unsigned char* bytes, unsigned int length);
QXAPI_EXPORT QXResult_enum qxAPIModSetString(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                             const char* text);
QXAPI_EXPORT QXResult_enum qxAPIModSetStringUnicode(QXConnectionProxy* conn, unsigned long long handle,
                                                    const char* path, const wchar_t* text);
QXAPI_EXPORT QXResult_enum qxAPIModSetVector(QXConnectionProxy* conn, unsigned long long handle, const char* path,
                                             const void* data, QXVectorElementType_enum elementType,
                                             unsigned int count);

/* ---- Discovery ---- */
QXAPI_EXPORT QXResult_enum qxAPIDiscoveryFind(QXConnectionProxy* conn, const char* deviceAddress,
                                              const char** deviceId);
QXAPI_EXPORT QXResult_enum qxAPIDiscoveryFindAll(QXConnectionProxy* conn, char* deviceIds, unsigned int bufferSize);
QXAPI_EXPORT QXResult_enum qxAPIDiscoveryGet(QXConnectionProxy* conn, const char* deviceId, const char** propsJson);
QXAPI_EXPORT QXResult_enum qxAPIDiscoveryGetValueI(QXConnectionProxy* conn, const char* deviceId,
                                                   const char* propName, long long* value);
QXAPI_EXPORT QXResult_enum qxAPIDiscoveryGetValueS(QXConnectionProxy* conn, const char* deviceId,
                                                   const char* propName, const char** value);

/* ---- Stand-alone ---- */
QXAPI_EXPORT QXResult_enum qxAPICompileCadl(const char* sourceCode, const char* deviceType,
                                            const char* deviceOptions, unsigned int index, const char* parameters,
                                            QXCompileResult* result);
QXAPI_EXPORT QXResult_enum ReadMEMFile(const char* fileName, char* buffer, int bufferSize, int* bytesWritten);
QXAPI_EXPORT QXResult_enum qxAPIGetVersion(const char** version);
QXAPI_EXPORT QXResult_enum qxAPIGetRevision(unsigned int* revision);
QXAPI_EXPORT QXResult_enum qxAPIGetCommitHash(const char** commitHash);
QXAPI_EXPORT void qxAPISetDebugLevel(int severity);
QXAPI_EXPORT void qxAPIWriteDebugLog(int severity, const char* message);
QXAPI_EXPORT double qxAPISecondsTimeStamp(unsigned long long timeStamp);
QXAPI_EXPORT QXResult_enum qxAPIListImplementations(char* implementations, unsigned int bufferSize);

#ifdef __cplusplus
}
#endif

#endif /* QORVEX_QXAPI_H */
