"""Node writes as the language describes them: a few nodes of each device's
register table (worked out from the table's formulas by hand), and what a
setInt/setDouble of a value makes the sequencer hand over: a request to the
firmware (command, node address, value words, extra operand) or a direct
write (value words, then the target), in the form observed_effects reads."""
import struct

INT, LONG, FLOAT, DOUBLE = "int", "long", "float", "double"

# path: (address, value kind, direct-window address or None)
NODES = {
    "VarnLI": {
        "sigouts/0/on": (7680, INT, None),             # 7680 + 64*0 + 0
        "sigouts/1/range": (7748, FLOAT, None),        # 7680 + 64*1 + 4
        "awgs/0/userregs/3": (20588, INT, None),       # 20576 + 4*3
        "auxouts/1/preoffset": (55104, DOUBLE, None),  # 55040 + 64*1 + 0
        "outputpwas/0/samplecount": (17184, LONG, None),  # 17152 + 128*0 + 32
        "demods/1/oscselect": (5520, INT, 805306436),  # 5376 + 128 + 16; direct 805306432 + 4
    },
    "VarnQA": {
        "sigouts/0/on": (7680, INT, None),
        "sigouts/1/range": (7748, FLOAT, None),
        "awgs/0/userregs/3": (20588, INT, None),
        "auxouts/1/preoffset": (55104, DOUBLE, None),
        "qas/0/integration/length": (26428, INT, 52),
    },
    "Corvan8": {
        "sigouts/0/on": (6912, INT, None),             # 6912 + 128*0 + 0
        "sigouts/1/range": (7044, FLOAT, None),        # 6912 + 128*1 + 4
        "awgs/0/userregs/3": (20588, INT, None),       # 20576 + 512*0 + 4*3
        "sines/0/enables/1": (5380, INT, None),        # 5376 + 64*0 + 4*1
        "sines/1/harmonic": (5464, INT, 176),          # 5392 + 64 + 8; direct 156 + 12 + 8
    },
}

REQUEST_COMMAND = {INT: (1, 1), LONG: (2, 2), FLOAT: (3, 12), DOUBLE: (4, 13)}  # (constant, var)
M = 0xFFFFFFFF


def float_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def words(kind, number, integer):
    """The value words of a constant: (low, high or None)."""
    if kind == INT:
        return integer & M, None
    if kind == FLOAT:
        return float_bits(number), None
    if kind == LONG:
        v = int(number) & 0xFFFFFFFFFFFFFFFF
        return v & M, v >> 32
    v = struct.unpack("<Q", struct.pack("<d", number))[0]
    return v & M, v >> 32


def effect(device, path, value, extra):
    """The node-write effect. value: ("var", 32-bit register content) or
    ("const", number as a double, its 32-bit integer conversion); extra:
    the extra operand as a double."""
    address, kind, direct = NODES[device][path]
    if value[0] == "var":
        low, high = value[1] & M, (0 if kind == LONG else None)
        command = REQUEST_COMMAND[kind][1]
    else:
        low, high = words(kind, value[1], value[2])
        command = REQUEST_COMMAND[kind][0]
    if direct is not None:
        # Direct writes of the nodes above are one-word integer writes.
        return ("direct", 22, direct, low, None)
    return ("node", command, address, low, high, float_bits(extra))
