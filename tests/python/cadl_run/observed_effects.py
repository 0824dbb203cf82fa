"""What a simulated program did to the outside, in order, read from the
simulator's events and the image's waveform sections: user-register writes,
node writes and the waves played.

- A user-register write: ("st", register, value) for the registers asked for.
- A node write through a request: the stores to the request registers
  (16 command, 17 node address, 18 and 19 the value's words, 20 the extra
  operand) since the command, handed over by `trap`: ("node", command,
  address, word 18, word 19 or None, word 20 or None). Requests of other
  commands (11 names a changed user register) are not node writes.
- A direct node write: the value's words stored to 23 (and 25), then the
  target stored to 22 (one word) or 24 (two words): ("direct", 22 or 24,
  target, word 23, word 25 or None).
- A play: the samples of the wave memory the play reads, decoded:
  ("play", samples). A play names a wave memory address (explicit
  prefetch), or a cache address that a prefetch filled from wave memory.
"""
import io
import math

from elftools.elf.elffile import ELFFile

REQUEST = range(16, 21)
NODE_COMMANDS = {1, 2, 3, 4, 12, 13}
SAMPLE_TOLERANCE = 2.5 / 8191


def wave_memory(image):
    """The waveform sections of the image: (address, bytes) each."""
    elf = ELFFile(io.BytesIO(image))
    return [(s["sh_addr"], s.data()) for s in elf.iter_sections() if s.name.startswith(".wf_")]


def read_memory(memory, address, length):
    for start, data in memory:
        if start <= address and address + length <= start + len(data):
            return data[address - start:address - start + length]
    return None


def decode(data, fourteen_bit):
    """16-bit little-endian words as samples: 14 bits above two marker bits,
    or a whole 16-bit sample."""
    words = [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data) - 1, 2)]
    if fourteen_bit:
        return tuple((w >> 2) / 8191.0 for w in words)
    return tuple(w / 32767.0 for w in words)


def effects(events, image, mosket, registers):
    memory = wave_memory(image)
    cache = []  # (cache address, memory address, length) of each prefetch, latest last
    request = {}
    direct = {}
    out = []
    registers = set(registers)
    for e in events:
        kind = e[0]
        if kind == "st":
            address, value = e[1], e[2]
            if address in registers:
                out.append(("st", address, value))
            elif address == 16:
                request = {16: value}
            elif address in REQUEST:
                request[address] = value
            elif address in (23, 25):
                direct[address] = value
            elif address in (22, 24):
                out.append(("direct", address, value, direct.get(23), direct.get(25) if address == 24 else None))
                direct = {}
        elif kind == "trap":
            if request.get(16) in NODE_COMMANDS:
                out.append(("node", request[16], request.get(17), request.get(18), request.get(19), request.get(20)))
            request = {}
        elif kind == "play":
            what = e[1]
            if what == "prf":
                cache.append((e[3], e[2], e[4]))
            elif what in ("wvf", "wvfe"):
                start, length = (e[2], e[4]) if what == "wvf" else (e[2], e[3])
                if what == "wvf" and e[3] != 0:
                    length = e[3]  # a play length beyond the immediate comes in a register
                # Wave memory addresses lie apart from cache addresses.
                data = read_memory(memory, start, length)
                if data is None:
                    slot = next((c for c in reversed(cache) if c[0] <= start < c[0] + c[2]), None)
                    data = None if slot is None else read_memory(memory, slot[1] + start - slot[0], length)
                out.append(("play", None if data is None else decode(data, not mosket)))
    return out


def same_effects(want, got):
    """Whether two effect lists agree: all fields equal, the samples of a
    play within the encoding's rounding."""
    if len(want) != len(got):
        return False
    for a, b in zip(want, got):
        if a[0] == "play" and b[0] == "play":
            if a[1] is None or b[1] is None or len(a[1]) != len(b[1]):
                return False
            if any(not math.isclose(x, y, abs_tol=SAMPLE_TOLERANCE) for x, y in zip(a[1], b[1])):
                return False
        elif a != b:
            return False
    return True
