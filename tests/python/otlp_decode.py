"""Decodes OTLP trace export requests with `protoc --decode_raw`, which knows
no .proto file, against a table of field numbers written from the public
OTLP definitions (v0.19.0).

decode_raw shows a length-delimited field as a nested message whenever its
bytes happen to parse as one, so a string or bytes field is kept as a Raw
token (its decoded subtree): equal bytes give equal tokens. token(b) makes the
token of given bytes the same way, to compare against.
"""
import re
import struct
import subprocess

PROTOC_TIMEOUT_S = 30

# message -> field number -> (name, kind, repeated). Kinds: a message name,
# "string", "bytes", "varint", "sint64" (int64 as varint), "fixed64", "double".
FIELDS = {
    "ExportTraceServiceRequest": {1: ("resource_spans", "ResourceSpans", True)},
    "ResourceSpans": {1: ("resource", "Resource", False), 2: ("scope_spans", "ScopeSpans", True),
                      3: ("schema_url", "string", False)},
    "Resource": {1: ("attributes", "KeyValue", True), 2: ("dropped_attributes_count", "varint", False)},
    "ScopeSpans": {1: ("scope", "InstrumentationScope", False), 2: ("spans", "Span", True),
                   3: ("schema_url", "string", False)},
    "InstrumentationScope": {1: ("name", "string", False), 2: ("version", "string", False),
                             3: ("attributes", "KeyValue", True), 4: ("dropped_attributes_count", "varint", False)},
    "Span": {1: ("trace_id", "bytes", False), 2: ("span_id", "bytes", False), 3: ("trace_state", "string", False),
             4: ("parent_span_id", "bytes", False), 5: ("name", "string", False), 6: ("kind", "varint", False),
             7: ("start_time_unix_nano", "fixed64", False), 8: ("end_time_unix_nano", "fixed64", False),
             9: ("attributes", "KeyValue", True), 10: ("dropped_attributes_count", "varint", False),
             11: ("events", "Event", True), 12: ("dropped_events_count", "varint", False),
             13: ("links", "Link", True), 14: ("dropped_links_count", "varint", False),
             15: ("status", "Status", False)},
    "Event": {1: ("time_unix_nano", "fixed64", False), 2: ("name", "string", False),
              3: ("attributes", "KeyValue", True), 4: ("dropped_attributes_count", "varint", False)},
    "Link": {1: ("trace_id", "bytes", False), 2: ("span_id", "bytes", False), 3: ("trace_state", "string", False),
             4: ("attributes", "KeyValue", True), 5: ("dropped_attributes_count", "varint", False)},
    "Status": {2: ("message", "string", False), 3: ("code", "varint", False)},
    "KeyValue": {1: ("key", "string", False), 2: ("value", "AnyValue", False)},
    "AnyValue": {1: ("string_value", "string", False), 2: ("bool_value", "varint", False),
                 3: ("int_value", "sint64", False), 4: ("double_value", "double", False),
                 5: ("array_value", "ArrayValue", False), 6: ("kvlist_value", "KeyValueList", False),
                 7: ("bytes_value", "bytes", False)},
    "ArrayValue": {1: ("values", "AnyValue", True)},
    "KeyValueList": {1: ("values", "KeyValue", True)},
}

SPAN_KIND_INTERNAL = 1
STATUS_CODE_ERROR = 2


class Raw:
    """A length-delimited field as decode_raw showed it: ("s", bytes) or a
    tuple of (number, Raw-or-scalar-text) for a nested parse."""

    def __init__(self, tree):
        self.tree = tree

    def __eq__(self, other):
        return isinstance(other, Raw) and self.tree == other.tree

    def __hash__(self):
        return hash(self.tree)

    def __repr__(self):
        return f"Raw({self.tree!r})"

    def is_plain(self):
        return self.tree[0] == "s"

    def bytes(self):
        """The field's bytes: exact for a plain string; re-encoded from a
        nested parse otherwise (exact but for non-minimal varints)."""
        return self.tree[1] if self.is_plain() else _encode(self.tree[1])


def _unescape(text):
    out = bytearray()
    i = 0
    simple = {"n": 10, "r": 13, "t": 9, '"': 34, "'": 39, "\\": 92, "a": 7, "b": 8, "f": 12, "v": 11, "?": 63}
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("latin-1")
            i += 1
            continue
        n = text[i + 1]
        if n in simple:
            out.append(simple[n])
            i += 2
        elif n == "x":
            m = re.match(r"[0-9a-fA-F]{1,2}", text[i + 2:])
            out.append(int(m.group(0), 16))
            i += 2 + len(m.group(0))
        else:
            m = re.match(r"[0-7]{1,3}", text[i + 1:])
            out.append(int(m.group(0), 8))
            i += 1 + len(m.group(0))
    return bytes(out)


def _varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def _encode(fields):
    out = bytearray()
    for number, value in fields:
        if isinstance(value, Raw):
            body = value.bytes()
            out += _varint(number << 3 | 2) + _varint(len(body)) + body
        elif value.startswith("0x") and len(value) == 10:
            out += _varint(number << 3 | 5) + struct.pack("<I", int(value, 16))
        elif value.startswith("0x"):
            out += _varint(number << 3 | 1) + struct.pack("<Q", int(value, 16))
        else:
            out += _varint(number << 3) + _varint(int(value))
    return bytes(out)


def _parse(lines, i):
    """Fields from lines[i] up to the closing brace; returns (fields, next i)."""
    fields = []
    while i < len(lines):
        line = lines[i].strip()
        i += 1
        if not line:
            continue
        if line == "}":
            return tuple(fields), i
        m = re.match(r"^(\d+) \{$", line)
        if m:
            sub, i = _parse(lines, i)
            fields.append((int(m.group(1)), Raw(("m", sub))))
            continue
        m = re.match(r"^(\d+): (.*)$", line)
        if not m:
            raise ValueError(f"unexpected decode_raw line: {line!r}")
        value = m.group(2)
        if value.startswith('"'):
            fields.append((int(m.group(1)), Raw(("s", _unescape(value[1:-1])))))
        else:
            fields.append((int(m.group(1)), value))
    return tuple(fields), i


def decode_raw(data):
    result = subprocess.run(["protoc", "--decode_raw"], input=data, capture_output=True, timeout=PROTOC_TIMEOUT_S)
    if result.returncode != 0:
        raise ValueError(f"protoc --decode_raw failed: {result.stderr.decode(errors='replace')}")
    fields, _ = _parse(result.stdout.decode("latin-1").splitlines(), 0)
    return fields


_tokens = {}


def token(data):
    """The Raw token that a length-delimited field holding `data` (bytes or
    str, taken as UTF-8) decodes to."""
    if isinstance(data, str):
        data = data.encode("utf-8", errors="surrogatepass")
    if data not in _tokens:
        if not data:
            _tokens[data] = Raw(("s", b""))
        else:
            _tokens[data] = decode_raw(_varint(1 << 3 | 2) + _varint(len(data)) + data)[0][1]
    return _tokens[data]


def _interpret(kind, value):
    if kind in ("string", "bytes"):
        return value
    if kind == "varint":
        return int(value)
    if kind == "sint64":
        n = int(value)
        return n - (1 << 64) if n >= 1 << 63 else n
    if kind == "fixed64":
        return int(value, 16)
    if kind == "double":
        return struct.unpack("<d", struct.pack("<Q", int(value, 16)))[0]
    # A nested message that decode_raw showed as a string: parse its bytes.
    sub = value.tree[1] if not value.is_plain() else decode_raw(value.tree[1])
    return interpret(kind, sub)


def interpret(message, fields):
    """A dict of the message's fields by name; repeated ones as lists,
    unset singular ones missing."""
    table = FIELDS[message]
    out = {}
    for number, value in fields:
        name, kind, repeated = table[number]
        v = _interpret(kind, value)
        if repeated:
            out.setdefault(name, []).append(v)
        else:
            out[name] = v
    return out


def attributes(key_values):
    """token(key) -> Python value (Raw for strings)."""
    result = {}
    for kv in key_values or []:
        value = kv.get("value", {})
        if "string_value" in value:
            v = value["string_value"]
        elif "bool_value" in value:
            v = bool(value["bool_value"])
        elif "int_value" in value:
            v = value["int_value"]
        elif "double_value" in value:
            v = value["double_value"]
        else:
            v = None
        result[kv.get("key", token(b""))] = v
    return result


def spans(request_bytes):
    """Every span of one request as a dict with "resource" (attributes),
    "scope" (name and version tokens) and the span's own fields."""
    request = interpret("ExportTraceServiceRequest", decode_raw(request_bytes))
    found = []
    for rs in request.get("resource_spans", []):
        resource = attributes(rs.get("resource", {}).get("attributes"))
        for ss in rs.get("scope_spans", []):
            scope = ss.get("scope", {})
            for span in ss.get("spans", []):
                span = dict(span)
                span["resource"] = resource
                span["scope_name"] = scope.get("name", token(b""))
                span["scope_version"] = scope.get("version", token(b""))
                span["attributes"] = attributes(span.get("attributes"))
                found.append(span)
    return found
