/* Connects to a data server (host and port from the command line) and prints its version. */
#include <stdio.h>
#include <stdlib.h>
#include <qorvex/qxapi.h>

int main(int argc, char** argv) {
  QXConnectionProxy* conn = NULL;
  char version[256];
  unsigned int length = 0;
  QXResult_enum r = qxAPIInit(&conn);
  if (r == QX_SUCCESS) r = qxAPIConnect(conn, argc > 1 ? argv[1] : "127.0.0.1", argc > 2 ? atoi(argv[2]) : 8004);
  if (r == QX_SUCCESS) r = qxAPIGetValueString(conn, "/qx/about/version", version, &length, sizeof version);
  if (r == QX_SUCCESS) {
    printf("data server version %s\n", version);
  } else {
    /* The code's meaning, then what went wrong in this call. */
    char* meaning = NULL;
    char detail[1024] = "";
    qxAPIGetError(r, &meaning, NULL);
    if (conn != NULL) qxAPIGetLastError(conn, detail, sizeof detail);
    fprintf(stderr, "failed (0x%x, %s): %s\n", (unsigned)r, meaning, detail);
  }
  qxAPIDestroy(conn);
  return r == QX_SUCCESS ? 0 : 1;
}
