"""Decodes OTLP trace export requests against a table of field numbers
written from the public OTLP definitions (v0.19.0), with a wire-format reader
of its own that knows no .proto file.

Every length-delimited field is read as its exact bytes first and parsed as a
message only where the table says it holds one: an id or a string whose bytes
happen to parse as a message stays what it is. A string or bytes field is
kept as a Raw token; token(b) makes the token of given bytes, to compare
against.
"""
import struct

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
    """A string or bytes field's exact bytes."""

    def __init__(self, data):
        self.data = bytes(data)

    def __eq__(self, other):
        return isinstance(other, Raw) and self.data == other.data

    def __hash__(self):
        return hash(self.data)

    def __repr__(self):
        return f"Raw({self.data!r})"

    def bytes(self):
        return self.data


def _read_varint(data, i):
    n = shift = 0
    while True:
        if i >= len(data) or shift > 63:
            raise ValueError(f"truncated or overlong varint at byte {i}")
        b = data[i]
        i += 1
        n |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return n, i


def decode_raw(data):
    """The fields of one message as (number, value): a varint as its decimal
    text, a fixed64/fixed32 as 0x-prefixed hex, a length-delimited field as
    Raw of its bytes."""
    fields = []
    i = 0
    while i < len(data):
        key, i = _read_varint(data, i)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, i = _read_varint(data, i)
            fields.append((number, str(value)))
        elif wire in (1, 5):
            size = 8 if wire == 1 else 4
            if i + size > len(data):
                raise ValueError(f"truncated fixed field {number}")
            value = int.from_bytes(data[i:i + size], "little")
            fields.append((number, f"0x{value:0{2 * size}x}"))
            i += size
        elif wire == 2:
            size, i = _read_varint(data, i)
            if i + size > len(data):
                raise ValueError(f"field {number} runs past the message's end")
            fields.append((number, Raw(data[i:i + size])))
            i += size
        else:
            raise ValueError(f"unexpected wire type {wire} for field {number}")
    return tuple(fields)


def token(data):
    """The Raw token of a string or bytes field holding `data` (bytes, or str
    taken as UTF-8)."""
    if isinstance(data, str):
        data = data.encode("utf-8", errors="surrogatepass")
    return Raw(data)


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
    return interpret(kind, decode_raw(value.bytes()))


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
