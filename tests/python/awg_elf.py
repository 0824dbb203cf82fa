"""A minimal 32-bit little-endian ELF image with ".text" and ".version_bin",
written here so that the upload tests need no compiler."""
import struct

SHSTRTAB = b"\0.text\0.version_bin\0.shstrtab\0"


def make_elf(min_revision=0, text_words=(0x12345678, 0x9ABCDEF0), extra=b""):
    text = struct.pack("<%dI" % len(text_words), *text_words)
    version = struct.pack("<4I", 0x00010203, 0x54534554, min_revision, 0)
    off_text = 52
    off_version = off_text + len(text)
    off_names = off_version + len(version)
    shoff = (off_names + len(SHSTRTAB) + 3) // 4 * 4
    header = b"\x7fELF" + bytes([1, 1, 1, 0]) + bytes(8)
    header += struct.pack("<HHIIIIIHHHHHH", 2, 0, 1, 0, 0, shoff, 0, 52, 0, 0, 40, 4, 3)
    body = text + version + SHSTRTAB
    body += bytes(shoff - off_text - len(body))

    def section(name, kind, offset, size, align):
        return struct.pack("<10I", name, kind, 0, 0, offset, size, 0, 0, align, 0)

    sections = bytes(40)
    sections += section(1, 1, off_text, len(text), 4)
    sections += section(7, 1, off_version, len(version), 4)
    sections += section(20, 3, off_names, len(SHSTRTAB), 1)
    return header + body + sections + extra
