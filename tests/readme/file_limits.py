"""Hands each reader of "Files you give the library" a file one byte beyond
the limit the README gives it, and prints what each refusal says as JSON
{row: [file name, size, message]}. Files are sparse: gigabytes cost no disk.

    file_limits.py PORT VARNLI_DEVICE PELLIA_DEVICE FOLDER LIMITS_JSON

LIMITS_JSON maps the rows (settings, compensation, template, source, wave)
to the limit in bytes the README states.
"""
import json
import os
import sys
import time

FOLDER = sys.argv[4]
# Read when the first save is made: set before the library is loaded.
os.environ["QORVEX_SAVE_TEMPLATE_DIR"] = os.path.join(FOLDER, "templates")

import qorvex.core  # noqa: E402

WAIT_S = 60.0


def sparse(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.truncate(size)
    return path


def wait(condition, what):
    end = time.monotonic() + WAIT_S
    while not condition():
        if time.monotonic() > end:
            raise SystemExit(f"no end of {what} within {WAIT_S} s")
        time.sleep(0.02)


def settings(daq, device, size):
    path = sparse(os.path.join(FOLDER, "settings", "big.xml"), size)
    module = daq.deviceSettings()
    module.set("path", os.path.dirname(path))
    module.set("filename", "big")
    module.set("throwonerror", 0)  # the text is read below
    module.set("device", device)
    module.set("command", "load")
    module.execute()
    wait(module.finished, "the settings load")
    text = module.getString("errortext")
    module.clear()
    return path, text


def compensation(daq, device, size):
    path = sparse(os.path.join(FOLDER, "cal", "big.cal"), size)
    module = daq.impedanceModule()
    module.set("device", device)
    module.set("path", os.path.dirname(path))
    module.set("filename", "big")
    module.execute()
    module.set("load", 1)
    wait(lambda: module.getInt("load") == 0, "the compensation load")
    text = module.getString("message")
    module.clear()
    return "big.cal", text


def template(daq, device, size):
    path = sparse(os.path.join(FOLDER, "templates", "savefile_template.txt"), size)
    daq.setInt(f"/{device}/demods/0/enable", 1)
    sweep = daq.sweep()
    for name, value in [("device", device), ("start", 1e3), ("stop", 2e3), ("samplecount", 3),
                        ("averaging/tc", 0.0), ("averaging/time", 0.0), ("averaging/sample", 1),
                        ("save/directory", os.path.join(FOLDER, "saves")), ("save/fileformat", 2)]:
        sweep.set(name, value)
    sweep.subscribe(f"/{device}/demods/0/sample")
    sweep.execute()
    wait(sweep.finished, "the sweep")
    sweep.save("big")
    # A failed save is raised by the module's next call.
    text = refusal_of(lambda: wait(lambda: sweep.getInt("save/save") == 0 and not sweep.progress(), "the save"))
    sweep.clear()
    return path, text


def refusal_of(call):
    try:
        call()
        return ""
    except Exception as e:  # noqa: BLE001 (the message is the result)
        return str(e)


def source(size):
    return "", refusal_of(lambda: qorvex.core.compile_cadl("\n" * size, "VarnLI"))


def wave(size):
    folder = os.path.join(FOLDER, "waves")
    path = sparse(os.path.join(folder, "big.bin"), size)
    return path, refusal_of(lambda: qorvex.core.compile_cadl('playWave("big");\n', "VarnLI", wavepath=folder))


def main():
    port, varn, pell = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    limits = json.loads(sys.argv[5])
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    found = {}
    for row, limit in limits.items():
        size = limit + 1
        if row == "settings":
            name, text = settings(daq, varn, size)
        elif row == "compensation":
            name, text = compensation(daq, pell, size)
        elif row == "template":
            name, text = template(daq, varn, size)
        elif row == "source":
            name, text = source(size)
        else:
            name, text = wave(size)
        found[row] = [name, size, text]
    print(json.dumps(found))


if __name__ == "__main__":
    main()
