"""A simulator of the sequencer's register, branch and store instructions,
written from the instruction set alone (word layout, register roles and the
meaning of each instruction), apart from the compiler's own tables and
decoders: it runs the ".text" words of a compiled image and records what
the program does to the outside, in order.

Words: class 1 and 3 opcodes in bits 28-31 (first register 24-27, second
register 20-23, a 20-bit value 0-19; register-register forms keep their
function number in bits 0-2); class 4 opcodes in bits 24-31 (their register
in 20-23, value in 0-19). Word 0 is `end`. Register 0 reads as zero, every
register holds 32 bits, immediates are 20-bit two's complement, the u-forms
take their immediate shifted left by 12. Branch targets are word indices.
"""
import io

from elftools.elf.elffile import ELFFile

MASK = 0xFFFFFFFF
REGISTERS = 16
USER_REGISTERS = 1024


class SimulationError(Exception):
    pass


def text_words(image):
    """The ".text" section of an ELF image as 32-bit little-endian words."""
    elf = ELFFile(io.BytesIO(image))
    data = elf.get_section_by_name(".text").data()
    return [int.from_bytes(data[i:i + 4], "little") for i in range(0, len(data) - len(data) % 4, 4)]


def sext20(v):
    v &= 0xFFFFF
    return v - 0x100000 if v & 0x80000 else v


def signed(v):
    v &= MASK
    return v - (1 << 32) if v & 0x80000000 else v


def run(words, mosket, user=None, step_limit=200000):
    """Runs the words from address 0. Returns (events, user registers).
    Events: ("st", address, value), ("ld", address), ("wtrig", b, c),
    ("play", mnemonic, ...), ("trap",), ("sync",) ... in execution order.
    Raises SimulationError when the step limit is reached or a word is not
    an instruction."""
    regs = [0] * REGISTERS
    users = [0] * USER_REGISTERS
    for address, value in (user or {}).items():
        users[address] = value & MASK
    events = []
    pc = 0
    steps = 0

    def get(r):
        return 0 if r == 0 else regs[r]

    def put(r, v):
        if r:
            regs[r] = v & MASK

    while True:
        if pc >= len(words):
            return events, users
        steps += 1
        if steps > step_limit:
            raise SimulationError("step limit reached")
        w = words[pc]
        pc += 1
        if w == 0:
            return events, users
        top = w >> 28
        hi = (w >> 24) & 15
        lo = (w >> 20) & 15
        value = w & 0xFFFFF
        if top == 0xF:
            op = w >> 24
            if op == 0xF3:  # brz
                if get(lo) == 0:
                    pc = value
            elif op == 0xF4:  # brnz
                if get(lo) != 0:
                    pc = value
            elif op == 0xF5:  # brgz
                if signed(get(lo)) > 0:
                    pc = value
            elif op == 0xFE:  # jmp
                pc = value
            elif op == 0xF6:  # st
                users[value % USER_REGISTERS] = get(lo)
                events.append(("st", value, get(lo)))
            elif op == 0xF7:
                events.append(("trap",))
            elif op == 0xF8:
                events.append(("irpt",))
            elif op == 0xFF:
                events.append(("sync",))
            elif op == 0xF0:
                events.append(("wprf",))
            elif op == 0xF1:
                events.append(("wwvf",))
            elif op == 0xF2:
                events.append(("play", "cwvf", w & 0xFFFFFF))
            elif op == 0xF9:
                events.append(("play", "cwvfr", get(lo)))
            elif op in (0xFA, 0xFB, 0xFC):
                events.append(("play", {0xFA: "wvfe", 0xFB: "wvfei", 0xFC: "wvfet"}[op], get(lo), value))
            elif op == 0xFD:
                events.append(("wtrigi", w & 0x1F))
            else:
                raise SimulationError("no instruction 0x%08x at %d" % (w, pc - 1))
            continue
        if top == 0x4:  # addi A = C + imm
            put(hi, get(lo) + sext20(value))
        elif top == 0x5:  # addiu
            put(hi, get(lo) + (value << 12))
        elif top == 0x7:
            put(hi, get(lo) & (sext20(value) & MASK))
        elif top == 0x8:
            put(hi, get(lo) & (value << 12))
        elif top == 0x9:
            put(hi, get(lo) | (sext20(value) & MASK))
        elif top == 0xA:
            put(hi, get(lo) | (value << 12))
        elif top == 0xB:
            put(hi, ~(get(lo) ^ (sext20(value) & MASK)))
        elif top == 0xC:
            put(hi, ~(get(lo) ^ (value << 12)))
        elif top == 0x6:  # B := B op C
            fn = w & 7
            b, c = get(hi), get(lo)
            if fn == 0:
                put(hi, b + c)
            elif fn == 1:
                put(hi, b - c)
            elif fn == 2:
                put(hi, b & c)
            elif fn == 3:
                put(hi, b | c)
            elif fn == 4:
                put(hi, ~(b ^ c))
            elif fn == 5:
                put(hi, b << 1)
            elif fn == 6:
                put(hi, signed(b) >> 1)
            else:
                put(hi, b ^ c)
        elif top == 0xD:  # ld
            events.append(("ld", value))
            put(hi, users[value % USER_REGISTERS])
        elif top == 0x1:
            events.append(("play", "prf", get(hi), get(lo), value))
        elif top == 0x2:
            events.append(("play", "wvf", get(hi), get(lo), value))
        elif top == 0x3:
            if mosket:
                events.append(("play", "wvfs", (w >> 24) & 1, get(lo), value))
            else:
                events.append(("play", "wvfi", get(hi), get(lo), value))
        elif top == 0xE:
            events.append(("wtrig", get(hi), get(lo)))
        else:
            raise SimulationError("no instruction 0x%08x at %d" % (w, pc - 1))
