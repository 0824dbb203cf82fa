"""Child process of test_module_stop_cuts_waits.py: one module's work under
way against a simulated server; the child stops the server (SIGSTOP) once
the worker waits for a reply, then clears or drops the module and says how
long that took and what it left behind; the parent then lets the server go
on (SIGCONT) and the child checks that its server object still answers.

Arguments: case (see CASES), server port, server process id,
the directory for files, "clear" or "drop", "reply" when the worker is to be
caught waiting for a reply (else it only polls for data). Prints "stopped",
then one JSON line."""
import gc
import json
import os
import signal
import sys
import time

import qorvex.core

from conftest import wait_until
from awg_elf import make_elf
from module_cases import KINDS, AwgUpload, Case, module_threads
from process_stop import stop_process

# Bounds only, so that a broken child does not hang its test.
WAITING_S = 30.0
THREADS_END_S = 60.0
# How long one stop of the server is given to show a request of the worker unread.
ATTEMPT_S = 1.0


class LongAwgUpload(AwgUpload):
    """An upload long enough to be under way when the server stops."""

    def start(self):
        folder = os.path.join(self.directory, "awg", "elf")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"{self.devices[0]}_0_prog.elf"), "wb") as f:
            f.write(make_elf(0, text_words=tuple(range(4000000))))
        self.module = self.daq.awgModule()
        self.module.set("directory", self.directory)
        self.module.execute()
        self.module.set("device", self.devices[0])
        self.module.set("elf/file", "prog.elf")
        self.module.set("elf/upload", 1)


class PidTuning(Case):
    """The PID advisor's tuner trying gains on the device: its clean-up on
    the server (an unsubscribe) comes after the stop has given up the waits."""

    def start(self):
        p = f"/{self.devices[0]}/pids/0/p"
        first = self.daq.getDouble(p)
        self.module = self.daq.pidAdvisor()
        self.module.set([("device", self.devices[0]), ("auto", 0), ("tuner/mode", 3),
                         ("tuner/averagetime", 0.002)])
        self.module.execute()
        self.module.set("tune", 1)
        wait_until(lambda: self.daq.getDouble(p) != first, WAITING_S, what="the tuner's first gains")


CASES = dict(KINDS, awg=LongAwgUpload, pidtune=PidTuning)


def server_side_backlog(port):
    """Bytes sent to the server that it has not read, over all its connections."""
    backlog = 0
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            local_port = int(fields[1].split(":")[1], 16)
            if local_port == port:
                backlog += int(fields[4].split(":")[1], 16)
    return backlog


def sockets_to(port):
    """This process's descriptors of connections to the server's port."""
    inodes = set()
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if int(fields[2].split(":")[1], 16) == port:
                inodes.add(fields[9])
    found = 0
    for fd in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink(f"/proc/self/fd/{fd}")
        except FileNotFoundError:
            continue  # closed meanwhile
        found += target.startswith("socket:[") and target[8:-1] in inodes
    return found


def descriptors():
    return len(os.listdir("/proc/self/fd"))


def stop_server(pid, port, awaits_reply):
    """Stops the server (SIGSTOP). For a worker that waits for replies, until
    one of its requests stays unread, and says whether it did: a request the
    server read just before it stopped leaves the worker waiting with nothing
    unread to show it (and its reply time-out would end the work), so the
    server goes on and is stopped again."""
    deadline = time.monotonic() + WAITING_S
    while True:
        stop_process(pid)
        if not awaits_reply:
            return False
        if wait_until(lambda: server_side_backlog(port) > 0, ATTEMPT_S):
            return True
        if time.monotonic() > deadline:
            return False
        os.kill(pid, signal.SIGCONT)


def main():
    kind, devices = sys.argv[1].split(":")[0], sys.argv[1].split(":")[1].split(",")
    port, pid, directory, how = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    awaits_reply = sys.argv[6] == "reply"
    os.makedirs(directory, exist_ok=True)
    daq = qorvex.core.qxDAQServer("127.0.0.1", port, 6)
    before = {"sockets": sockets_to(port), "descriptors": descriptors()}
    case = CASES[kind](daq, devices, directory)
    case.start()
    # A request of the worker stays unread by the stopped server: the worker
    # is waiting for its reply (a worker that only polls sends none).
    result = {"waiting": stop_server(pid, port, awaits_reply)}
    began = time.monotonic()
    try:
        if how == "clear":
            case.module.clear()
        del case
        gc.collect()
        result["raised"] = None
    except Exception as error:
        result["raised"] = str(error).splitlines()[0]
    result["seconds"] = round(time.monotonic() - began, 2)
    result["threads_left"] = module_threads()
    result["sockets"] = [before["sockets"], sockets_to(port)]
    result["descriptors"] = [before["descriptors"], descriptors()]
    print("stopped", flush=True)
    sys.stdin.readline()  # the server goes on again
    try:
        daq.getInt("/qx/about/revision")
        result["after_cont"] = "answered"
    except Exception as error:
        result["after_cont"] = str(error).splitlines()[0]
    del daq
    gc.collect()
    result["threads_ended"] = wait_until(lambda: module_threads() == 0, THREADS_END_S)
    print(json.dumps(result), flush=True)


main()
