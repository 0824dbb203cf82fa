"""Plays of whole programs through compile_cadl, run on the test sequencer
model: every play must reach the bytes of its ".wf_" section (read with
pyelftools) through the prefetches before it, and a waveform larger than the
wave cache must be streamed through it with each byte loaded once, in order."""
import io
import json
import os

import pytest
from elftools.elf.elffile import ELFFile

if not os.environ.get("QORVEX_MODEL_RUN"):
    # Run by its own ctest entry (cadl_program_trace_tests), which names the model runner.
    pytest.skip("QORVEX_MODEL_RUN names the sequencer model runner (set by ctest)", allow_module_level=True)

import qorvex.core as core
from model_run import model_trace

CACHE_BYTES = {"VarnLI": 0x20000, "VarnQA": 0x20000}
PAGE_BYTES = 4096  # wave memory is mapped into the cache by pages on direct-play targets
GAUSS = ".wf___gauss_1_1"
SINE = ".wf___sine_2_3"
DECLARE = "wave w = gauss(64, 32, 8);\nwave v = sine(128, 1.0, 0, 3);\n"
REUSE = DECLARE + "playWave(w);\nplayWave(v);\nrepeat (2) { playWave(w); }\nplayWave(v);\n"
REUSE_ORDER = [GAUSS, SINE, GAUSS, GAUSS, SINE]


class Image:
    """Wave memory as the loader sees it (the PT_LOAD segments, byte by
    address) and the ".wf_" sections by name."""

    def __init__(self, elf):
        f = ELFFile(io.BytesIO(elf))
        self.memory = {}
        for segment in f.iter_segments():
            if segment["p_type"] == "PT_LOAD" and not segment["p_flags"] & 1:  # data, not the program
                for i, byte in enumerate(segment.data()):
                    self.memory[segment["p_vaddr"] + i] = byte
        self.sections = {s.name: s for s in f.iter_sections() if s.name.startswith(".wf_")}

    def addresses(self, names):
        return [a for n in names for a in range(self.sections[n]["sh_addr"],
                                                self.sections[n]["sh_addr"] + self.sections[n]["sh_size"])]

    def data(self, names):
        return b"".join(self.sections[n].data() for n in names)



def _cached_run(trace, cache_bytes):
    """Replays prf (source, cache offset, length) into a cache of wave
    memory addresses; wvf/wvfi (cache offset, register length or immediate)
    play from it. Returns the loaded and the played wave memory addresses."""
    cache = [None] * cache_bytes
    loaded, played = [], []
    for event in trace:
        if event[0] == "prf":
            source, offset, length = event[1:]
            assert offset + length <= cache_bytes, event
            cache[offset:offset + length] = range(source, source + length)
            loaded.extend(range(source, source + length))
        elif event[0] in ("wvf", "wvfi"):
            offset, length = event[1], event[2] or event[3]
            assert offset + length <= cache_bytes, event
            played.extend(cache[offset:offset + length])
    return loaded, played


def _direct_run(trace):
    """wvfe plays (wave memory address, length) straight from wave memory;
    prf (address, -, length) maps whole pages of it into the cache, so a
    waveform sharing a page with a prefetched one needs no prefetch of its
    own. Returns the played addresses; each must lie on a page mapped before."""
    mapped, played = set(), []
    for event in trace:
        if event[0] == "prf":
            mapped.update(range(event[1] // PAGE_BYTES, (event[1] + event[3] - 1) // PAGE_BYTES + 1))
        elif event[0] == "wvfe":
            addresses = range(event[1], event[1] + event[2])
            assert {a // PAGE_BYTES for a in addresses} <= mapped, event
            played.extend(addresses)
    return played


@pytest.mark.parametrize("device", sorted(CACHE_BYTES))
def test_cached_plays_reach_their_sections_through_the_prefetches(tmp_path, device):
    elf, extra = core.compile_cadl(REUSE, device)
    assert extra["messages"] == ""
    image = Image(elf)
    _, played = _cached_run(model_trace(tmp_path, elf, device), CACHE_BYTES[device])
    assert played == image.addresses(REUSE_ORDER)
    assert bytes(image.memory[a] for a in played) == image.data(REUSE_ORDER)


@pytest.mark.parametrize("device, kwargs", [("Corvan8", {"samplerate": 2.4e9}), ("BriskSG8", {"sequencer": "sg"})],
                         ids=["Corvan8", "BriskSG8"])
def test_direct_plays_reach_their_sections(tmp_path, device, kwargs):
    elf, extra = core.compile_cadl(REUSE, device, **kwargs)
    assert extra["messages"] == ""
    image = Image(elf)
    trace = model_trace(tmp_path, elf, device)
    played = _direct_run(trace)
    assert played == image.addresses(REUSE_ORDER)
    assert bytes(image.memory[a] for a in played) == image.data(REUSE_ORDER)
    starts = {s["sh_addr"] for s in image.sections.values()}
    prefetched = [e[1] for e in trace if e[0] == "prf"]
    assert prefetched and set(prefetched) <= starts, json.dumps(trace)


BIG = DECLARE.replace("sine(128", "sine(70000")  # 140000 bytes, beyond the 128 KiB cache
# (label, source, sections in play order, passes of the stream through the cache)
STREAMS = [
    ("between_small_plays", BIG + "playWave(w);\nplayWave(v);\nplayWave(w);\n", [GAUSS, SINE, GAUSS], 1),
    ("in_a_loop_then_two_channels", BIG + "repeat (2) { playWave(v); playWave(w); }\nplayWave(w, w);\n",
     [SINE, GAUSS, SINE, GAUSS, ".wf___playWave_4_4"], 2),
]


@pytest.mark.parametrize("label, source, order, passes", STREAMS, ids=[s[0] for s in STREAMS])
def test_waveform_beyond_the_cache_is_streamed_once_in_order(tmp_path, label, source, order, passes):
    # The small plays around the stream must still find their bytes after it evicts them.
    elf, extra = core.compile_cadl(source, "VarnLI")
    assert "not fitting into cache memory" in extra["messages"]
    image = Image(elf)
    big = image.sections[SINE]
    assert big["sh_size"] > CACHE_BYTES["VarnLI"]
    trace = model_trace(tmp_path, elf, "VarnLI")
    loaded, played = _cached_run(trace, CACHE_BYTES["VarnLI"])
    assert sum(e[0] == "prf" for e in trace) > 2 * passes  # streamed in pieces, not loaded whole
    span = range(big["sh_addr"], big["sh_addr"] + big["sh_size"])
    assert [a for a in loaded if a in span] == list(span) * passes
    assert played == image.addresses(order)
    assert bytes(image.memory[a] for a in played) == image.data(order)
