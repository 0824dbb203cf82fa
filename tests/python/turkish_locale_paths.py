"""Child process of test_locale_paths.py, started with LC_ALL=tr_TR (ISO-8859-9):
Python sets the C library's locale from the environment at start-up, and there
'i' upper-cases to 0xDD and 'I' lower-cases to 0xFD. The script sets, gets,
lists, subscribes and polls paths holding an 'i', in both cases, and prints
what it got as one line of JSON.

Argument: port of the simulated server."""
import json
import locale
import sys

import qorvex.core

DEV = "dev2345"
SAMPLE = f"/{DEV}/auxins/0/sample"
GAIN = f"/{DEV}/pids/0/i"


def main():
    daq = qorvex.core.qxDAQServer("127.0.0.1", int(sys.argv[1]), 6)
    result = {"ctype": locale.setlocale(locale.LC_CTYPE)}
    daq.setDouble(GAIN.upper(), 0.25)
    result["got"] = daq.getDouble(GAIN)
    result["listed"] = [p for p in daq.listNodes(f"/{DEV.upper()}/PIDS/0") if p.lower().endswith("/i")]
    daq.getAsEvent(GAIN.upper())
    result["event"] = list(daq.pollEvent(2000))
    daq.subscribe(SAMPLE.upper())
    try:
        result["polled"] = sorted(daq.poll(0.2, 2000, 0, True))
    finally:
        daq.unsubscribe(SAMPLE)
    print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
