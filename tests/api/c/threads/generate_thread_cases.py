#!/usr/bin/env python3
"""Writes the operations of the C thread cases from the public header: one
operation for every exported function that takes a connection handle, with
its arguments made from each parameter's type and name. Functions that only
make sense together become one operation (a transaction of every
transactional set, a module made and cleared, a chunk read and freed), and
the shared handle's destroy is one too.

A function whose parameters no rule below knows stops the generation: a new
function of the header gets its rule before the build goes on.

usage: generate_thread_cases.py <qxapi.h> <output .inc>"""
import re
import sys

# Not generated from their parameters: qxAPIInit makes the handle (the
# program's own), qxAPIDestroy ends the shared one under the other threads'
# calls (an operation of its own below; the next case makes a new handle).
OWN_HANDLE = {"qxAPIInit", "qxAPIDestroy"}
HANDLE_DESTROYED = "qxAPIDestroy"

# Operations made of several functions, by the functions they take in.
TRANSACTION_BEGIN, TRANSACTION_END = "qxAPIBeginTransaction", "qxAPIEndTransaction"
MODULE_MADE, MODULE_CLEARED = "qxAPIModCreate", "qxAPIModClear"
CHUNK_READ, CHUNK_FREED = "qxAPIModGetChunk", "qxAPIModEventDeallocate"

# Calls that change what the other calls of the case find (the connection,
# the devices); the others' results may then differ from their results alone.
DISTURBING = {HANDLE_DESTROYED, "qxAPIConnect", "qxAPIConnectEx", "qxAPIDisconnect", "qxAPIConnectDevice", "qxAPIDisconnectDevice"}

# Calls whose result depends on what other calls did before (events waiting,
# the read cursor, the module's state): their result is any code they gave
# alone in any state, never a time-out they did not give alone. Every call of
# the shared module is among them: a failure of the module (a queued set, a
# background save) is raised by the module's next call, whichever thread
# makes it.
STATEFUL = re.compile(r"^qxAPI(PollDataEx|Mod\w+|UnSubscribe|AsyncUnSubscribe|Discovery\w+|GetLastError)$")

# The node a node function works on, by its name.
NODE_PATHS = [
    (r"Demod", "/dev2345/demods/0/sample"),
    (r"AuxIn", "/dev2345/auxins/0/sample"),
    (r"DIO", "/dev2345/dios/0/input"),
    (r"Subscribe|PollData", "/dev2345/demods/0/sample"),
    (r"ListNodes", "/dev2345/system/sim"),
    (r"Complex", "/dev2345/system/sim/complex"),
    (r"Vector", "/dev2345/system/sim/double"),
    (r"(Value|Data|Set)(D|Double)", "/dev2345/system/sim/double"),
    (r"(Value|Data|Set)(I|Int|Integer)", "/dev2345/system/sim/integer"),
    (r"String|ValueB|ByteArray|Bytes", "/dev2345/system/sim/string"),
]

# The module parameter a module function works on, by its name.
MODULE_PATHS = [
    (r"Subscribe", "/dev2345/demods/0/sample.r"),
    (r"ModRead$", ""),
    (r"Double", "duration"),
    (r"Integer", "grid/cols"),
    (r"String|ByteArray", "triggernode"),
    (r"Vector", "duration"),
    (r"ListNodes", "*"),
]


def path_for(function):
    table = MODULE_PATHS if function.startswith("qxAPIMod") else NODE_PATHS
    for pattern, path in table:
        if re.search(pattern, function):
            return '"%s"' % path
    raise SystemExit("no path rule for %s" % function)


# (type, name) -> argument; None: ask argument_for.
SIMPLE = {
    ("QXConnectionProxy*", "conn"): "c->conn",
    ("unsigned long long", "handle"): "c->module",
    ("double", "value"): "1.5",
    ("long long", "value"): "3",
    ("double", "real"): "1.0",
    ("double", "imag"): "-2.0",
    ("const char*", "text"): '"abc"',
    ("const wchar_t*", "text"): 'L"abc"',
    ("unsigned char*", "bytes"): "c->bytes",
    ("unsigned int", "length"): "3",
    ("const void*", "data"): "c->doubles",
    ("unsigned char", "elementType"): "QX_VECTOR_ELEMENT_DOUBLE",
    ("QXVectorElementType_enum", "elementType"): "QX_VECTOR_ELEMENT_DOUBLE",
    ("unsigned long long", "count"): "4",
    ("unsigned int", "count"): "4",
    ("double*", "value"): "&c->real",
    ("long long*", "value"): "&c->integer",
    ("double*", "real"): "&c->real",
    ("double*", "imag"): "&c->imag",
    ("char*", "buffer"): "c->text",
    ("wchar_t*", "buffer"): "c->wide",
    ("unsigned int*", "length"): "&c->length",
    ("unsigned int", "bufferSize"): "CASE_TEXT_SIZE",
    ("unsigned char*", "buffer"): "c->bytes",
    ("QXDemodSample*", "sample"): "&c->demod",
    ("QXAuxInSample*", "sample"): "&c->auxin",
    ("QXDIOSample*", "sample"): "&c->dio",
    ("unsigned int", "tag"): "7",
    ("QXEvent*", "event"): "c->event",
    ("unsigned int", "timeOutMilliseconds"): "10",
    ("unsigned int", "flags"): "QX_LIST_RECURSIVE",
    ("const char*", "hostname"): '"127.0.0.1"',
    ("unsigned short", "port"): "c->port",
    ("QXAPIVersion_enum", "apiLevel"): "QX_API_LEVEL_6",
    ("const char*", "implementation"): "NULL",
    ("QXAPIVersion_enum*", "level"): "&c->level",
    ("long long*", "finished"): "&c->integer",
    ("double*", "progress"): "&c->real",
    ("const char*", "fileName"): '"capi_thread_case"',
    ("char*", "path"): "c->text",
    ("QXValueType_enum*", "valueType"): "&c->valueType",
    ("unsigned long long*", "chunks"): "&c->chunks",
    ("unsigned long long", "chunkIndex"): "0",
    ("QXModuleEvent**", "event"): "&c->chunk",
    ("QXModuleEvent*", "event"): "c->chunk",
    ("void*", "buffer"): "c->bytes",
    ("unsigned int*", "bufferSize"): "&c->size",
    ("QXVectorElementType_enum*", "elementType"): "&c->vectorType",
    ("unsigned int*", "count"): "&c->length",
    ("unsigned long long*", "handle"): "&c->made",
    ("const char*", "moduleName"): '"sweep"',
    ("const char*", "deviceInterface"): '"1GbE"',
    ("const char*", "interfaceParams"): '""',
    ("const char*", "deviceAddress"): '"dev2345"',
    ("const char**", "deviceId"): "&c->found",
    ("char*", "deviceIds"): "c->text",
    ("const char*", "deviceId"): '"dev2345"',
    ("const char**", "propsJson"): "&c->found",
    ("const char*", "propName"): '"deviceid"',
    ("const char**", "value"): "&c->found",
}


def argument_for(function, ctype, name):
    if (ctype, name) == ("const char*", "path"):
        return path_for(function)
    if (ctype, name) == ("const char*", "deviceSerial"):
        # A disconnect of a device nobody uses: the shared device stays.
        return '"dev9999"' if function == "qxAPIDisconnectDevice" else '"dev2345"'
    if (ctype, name) in SIMPLE:
        return SIMPLE[(ctype, name)] % {"function": function}
    raise SystemExit("no argument rule for %s %s of %s" % (ctype, name, function))


def exported_functions(header):
    text = re.sub(r"/\*.*?\*/", "", open(header).read(), flags=re.S)
    for match in re.finditer(r"QXAPI_EXPORT\s+([\w\s\*]+?)\s*(\w+)\s*\(([^)]*)\)\s*;", text):
        result, name, params = match.groups()
        parameters = []
        for param in params.split(","):
            param = " ".join(param.split())
            if not param or param == "void":
                continue
            ptype, pname = re.match(r"(.*?)\s*(\w+)$", param).groups()
            parameters.append((ptype.replace(" *", "*").replace("* ", "*").strip(), pname))
        yield name, result.strip(), parameters


def call_text(function, parameters):
    return "%s(%s)" % (function, ", ".join(argument_for(function, t, n) for t, n in parameters))


def main(header, output):
    functions = {}
    for name, result, parameters in exported_functions(header):
        if not parameters or parameters[0] != ("QXConnectionProxy*", "conn") or name in OWN_HANDLE:
            continue
        functions[name] = parameters
    if not functions:
        raise SystemExit("no function with a handle found in " + header)
    ops = []  # (name, body lines, flags)
    transactional = sorted(f for f in functions if f.startswith("qxAPITransactionalSet"))
    taken = {TRANSACTION_BEGIN, TRANSACTION_END, MODULE_MADE, MODULE_CLEARED, CHUNK_READ, CHUNK_FREED, *transactional}
    for required in taken:
        if required not in functions:
            raise SystemExit("the header lost " + required)
    body = ["RESULT(%s);" % call_text(TRANSACTION_BEGIN, functions[TRANSACTION_BEGIN])]
    body += ["RESULT(%s);" % call_text(f, functions[f]) for f in transactional]
    body += ["RESULT(%s);" % call_text(TRANSACTION_END, functions[TRANSACTION_END])]
    ops.append(("transaction", body, "0"))
    ops.append(("module made and cleared",
                ["c->made = 0;", "RESULT(%s);" % call_text(MODULE_MADE, functions[MODULE_MADE]),
                 "if (c->made != 0) RESULT(qxAPIModClear(c->conn, c->made));"], "0"))
    ops.append(("handle destroyed", ["RESULT(%s(c->conn));" % HANDLE_DESTROYED], "CASE_DISTURBS"))
    ops.append(("chunk read and freed",
                ["c->chunk = NULL;", "RESULT(%s);" % call_text(CHUNK_READ, functions[CHUNK_READ]),
                 "if (c->chunk != NULL) RESULT(%s);" % call_text(CHUNK_FREED, functions[CHUNK_FREED])],
                "CASE_STATEFUL"))
    for function in sorted(functions):
        if function in taken:
            continue
        flags = []
        if function in DISTURBING:
            flags.append("CASE_DISTURBS")
        if STATEFUL.match(function):
            flags.append("CASE_STATEFUL")
        prepare = ["c->size = CASE_TEXT_SIZE;"] if ("unsigned int*", "bufferSize") in functions[function] else []
        ops.append((function, prepare + ["RESULT(%s);" % call_text(function, functions[function])],
                    " | ".join(flags) or "0"))
    with open(output, "w") as out:
        out.write("/* Generated by generate_thread_cases.py from qxapi.h; do not edit. */\n")
        for index, (name, body, flags) in enumerate(ops):
            out.write("static void case_op_%d(struct case_context* c) {\n" % index)
            for line in body:
                out.write("  %s\n" % line)
            out.write("}\n")
        out.write("static const struct case_op case_ops[] = {\n")
        for index, (name, body, flags) in enumerate(ops):
            out.write('    {"%s", case_op_%d, %s},\n' % (name, index, flags))
        out.write("};\n")
        out.write("enum { case_op_count = %d };\n" % len(ops))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])
