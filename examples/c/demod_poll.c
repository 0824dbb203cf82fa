/* Polls a second's worth of a demodulator's samples (host, port and device
 * from the command line) and counts the gaps between their timestamps. */
#include <stdio.h>
#include <stdlib.h>
#include <qorvex/qxapi.h>

static int report(QXConnectionProxy* conn, QXResult_enum r) {
  char* meaning = NULL;
  char detail[1024] = "";
  qxAPIGetError(r, &meaning, NULL);
  if (conn != NULL) qxAPIGetLastError(conn, detail, sizeof detail);
  fprintf(stderr, "failed (0x%x, %s): %s\n", (unsigned)r, meaning, detail);
  return 1;
}

int main(int argc, char** argv) {
  const char* device = argc > 3 ? argv[3] : "dev2345";
  char path[256], node[256];
  QXConnectionProxy* conn = NULL;
  QXEvent* event = qxAPIAllocateEventEx();
  double timebase = 0; /* seconds per timestamp tick */
  unsigned long long samples = 0, gaps = 0, last = 0;
  int polls;
  QXResult_enum r = qxAPIInit(&conn);
  if (r == QX_SUCCESS) r = qxAPIConnect(conn, argc > 1 ? argv[1] : "127.0.0.1", argc > 2 ? atoi(argv[2]) : 8004);
  snprintf(node, sizeof node, "/%s/system/properties/timebase", device);
  if (r == QX_SUCCESS) r = qxAPIGetValueD(conn, node, &timebase);
  snprintf(node, sizeof node, "/%s/demods/0/enable", device);
  if (r == QX_SUCCESS) r = qxAPISetValueI(conn, node, 1);
  snprintf(node, sizeof node, "/%s/demods/0/rate", device);
  if (r == QX_SUCCESS) r = qxAPISetValueD(conn, node, 1000);
  if (r == QX_SUCCESS) r = qxAPISync(conn);
  snprintf(path, sizeof path, "/%s/demods/0/sample", device);
  if (r == QX_SUCCESS) r = qxAPISubscribe(conn, path);
  /* One event a call: the values one message of the server carried for one
   * path. A call that times out returns QX_SUCCESS with count 0. At most 200
   * calls of at most 100 ms each. */
  for (polls = 0; r == QX_SUCCESS && samples < 1000 && polls < 200; ++polls) {
    r = qxAPIPollDataEx(conn, event, 100);
    if (r != QX_SUCCESS || event->count == 0 || event->valueType != QX_VALUE_TYPE_DEMOD_SAMPLE) continue;
    for (unsigned i = 0; i < event->count; ++i) {
      const unsigned long long t = event->value.demodSample[i].timeStamp;
      /* 1000 samples a second: the step is a millisecond's ticks. */
      if (samples > 0 && (double)(t - last) * timebase > 1.5e-3) ++gaps;
      last = t;
      ++samples;
    }
  }
  if (r == QX_SUCCESS) r = qxAPIUnSubscribe(conn, path);
  if (r == QX_SUCCESS) printf("%llu samples of %s, %llu gaps\n", samples, path, gaps);
  else report(conn, r);
  qxAPIDeallocateEventEx(event);
  qxAPIDestroy(conn);
  return r == QX_SUCCESS && samples > 0 ? 0 : 1;
}
