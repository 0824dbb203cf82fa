/* Public records that the library hands to C callers and fills on a poll.
 * Their layouts are part of the interface: offsets, sizes and alignment are
 * fixed (natural alignment on a 64-bit system). */
#ifndef QORVEX_RECORDS_H
#define QORVEX_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of the values carried by a QXEvent and reported for module nodes. */
typedef enum QXValueType_enum {
  QX_VALUE_TYPE_NONE = 0,
  QX_VALUE_TYPE_DOUBLE = 1,
  QX_VALUE_TYPE_INTEGER = 2,
  QX_VALUE_TYPE_DEMOD_SAMPLE = 3,
  QX_VALUE_TYPE_SCOPE_WAVE_PLAIN = 4,
  QX_VALUE_TYPE_AUXIN_SAMPLE = 5,
  QX_VALUE_TYPE_DIO_SAMPLE = 6,
  QX_VALUE_TYPE_BYTE_ARRAY = 7,
  QX_VALUE_TYPE_PWA_WAVE = 8,
  QX_VALUE_TYPE_TREE_CHANGE_PLAIN = 16,
  QX_VALUE_TYPE_DOUBLE_TS = 32,
  QX_VALUE_TYPE_INTEGER_TS = 33,
  QX_VALUE_TYPE_COMPLEX_TS = 34,
  QX_VALUE_TYPE_SCOPE_WAVE_TS = 35,
  QX_VALUE_TYPE_SCOPE_WAVE_EX = 36,
  QX_VALUE_TYPE_BYTE_ARRAY_TS = 38,
  QX_VALUE_TYPE_COUNTER_SAMPLE = 46,
  QX_VALUE_TYPE_TRIGGER_SAMPLE = 47,
  QX_VALUE_TYPE_TREE_CHANGE = 48,
  QX_VALUE_TYPE_ASYNC_REPLY = 50,
  QX_VALUE_TYPE_SWEEPER_WAVE = 64,
  QX_VALUE_TYPE_SPECTRUM_WAVE = 65,
  QX_VALUE_TYPE_ADVISOR_WAVE = 66,
  QX_VALUE_TYPE_VECTOR_DATA = 67,
  QX_VALUE_TYPE_IMPEDANCE_SAMPLE = 68,
  QX_VALUE_TYPE_BRISK_WAVEFORM_VECTOR = 69,
  QX_VALUE_TYPE_BRISK_RESULT_LOGGER_VECTOR = 70,
  QX_VALUE_TYPE_BRISK_SCOPE_VECTOR = 71,
  QX_VALUE_TYPE_BRISK_DEMODULATOR_VECTOR = 72
} QXValueType_enum;

/* One demodulator sample (64 bytes). */
typedef struct QXDemodSample {
  uint64_t timeStamp;
  double x;
  double y;
  double frequency;
  double phase;
  uint32_t dioBits;
  uint32_t trigger;
  double auxIn0;
  double auxIn1;
} QXDemodSample;

/* One auxiliary-input sample (24 bytes). */
typedef struct QXAuxInSample {
  uint64_t timeStamp;
  double ch0;
  double ch1;
} QXAuxInSample;

/* One digital I/O sample (16 bytes); reserved is always written as 0. */
typedef struct QXDIOSample {
  uint64_t timeStamp;
  uint32_t bits;
  uint32_t reserved;
} QXDIOSample;

/* Size of the value area of a QXEvent (4 MiB). */
#define QX_EVENT_VALUE_AREA_SIZE 0x400000

/* The record a poll fills: `count` values of kind `valueType` for one node
 * path, in the layout in which the server sends them. Once filled, `value`
 * points at `data` of the same record. 4194576 bytes. */
typedef struct QXEvent {
  uint32_t valueType;
  uint32_t count;
  char path[256];
  union {
    void* untyped;
    double* doubleData;
    int64_t* integerData;
    QXDemodSample* demodSample;
    QXAuxInSample* auxInSample;
    QXDIOSample* dioSample;
    uint8_t* byteArray;
  } value;
  uint8_t data[QX_EVENT_VALUE_AREA_SIZE];
} QXEvent;

/* A module result chunk's header (184 bytes); the name holds at most 31
 * bytes and is always zero-terminated. */
typedef struct QXChunkHeader {
  uint64_t systemTime;
  uint64_t createdTimeStamp;
  uint64_t changedTimeStamp;
  uint32_t flags;
  uint32_t moduleFlags;
  uint32_t status;
  uint32_t reserved0;
  uint64_t chunkSizeBytes;
  uint64_t triggerNumber;
  char name[32];
  uint32_t groupIndex;
  uint32_t color;
  uint32_t activeRow;
  uint32_t gridRows;
  uint32_t gridCols;
  uint32_t gridMode;
  uint32_t gridOperation;
  uint32_t gridDirection;
  uint32_t gridRepetitions;
  uint32_t reserved1;
  double gridColDelta;
  double gridColOffset;
  double gridRowDelta;
  double gridRowOffset;
  double bandwidth;
  double center;
  double nenbw;
} QXChunkHeader;

/* Result of a sequencer compilation (24 bytes); both buffers are owned by
 * the library until released through its deallocation function. */
typedef struct QXCompileResult {
  uint8_t* elfData;
  uint32_t elfSize;
  char* messages;
} QXCompileResult;

#ifdef __cplusplus
}
#endif

#endif /* QORVEX_RECORDS_H */
