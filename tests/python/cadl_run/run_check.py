"""Checks compiled random programs: each is compiled (through compile_cadl
with every optimizer pass on, and through the batch compiler with chosen
pass flags), its ".text" words run on the simulator with the program's
inputs in the user registers, and what it does to the outside (user-register
writes, node writes, waves played, in order) is compared with what the
interpreter says."""
import collections
import os
import subprocess

import cadl_model
import observed_effects
import program_gen
import sequencer_sim

# Device types whose sequencers have the newer instruction forms.
MOSKET = {"Corvan8", "BriskQC", "BriskQA", "BriskSG"}
DEVICE_CODES = {"VarnLI": 1, "Corvan8": 2, "VarnQA": 4, "BriskQC": 32}
ALL_PASSES = 255
PASSES = {"branch to next label": 1, "labels": 2, "unreachable code": 4, "constant loads": 8, "registers": 16}


def expected_writes(prog, inputs, device):
    """The interpreter's effects, or None when the program is left to other
    checks (Unchecked) or runs too long."""
    try:
        return cadl_model.Interpreter(prog, inputs, device).run()
    except (cadl_model.Unchecked, cadl_model.StepLimit):
        return None


def simulated_writes(image, device, inputs):
    mosket = device in MOSKET
    events, _ = sequencer_sim.run(sequencer_sim.text_words(image), mosket, inputs)
    return observed_effects.effects(events, image, mosket, program_gen.OUTPUT_REGISTERS)


def batch_compile(sources, device, flags):
    """Compiles every source with every pass-flag value: a list per source of
    {flags: image or None when the compile failed}, and the messages."""
    tool = os.environ["QORVEX_CADL_BATCH"]
    data = "\0".join(sources).encode()
    out = subprocess.run([tool, str(DEVICE_CODES[device])] + [str(f) for f in flags], input=data,
                         capture_output=True, timeout=600, check=True).stdout.decode().splitlines()
    assert len(out) == len(sources) * len(flags), "the batch compiler answered %d lines" % len(out)
    results = []
    for i in range(len(sources)):
        row = {}
        for j, f in enumerate(flags):
            line = out[i * len(flags) + j]
            row[f] = (bytes.fromhex(line[3:]), None) if line.startswith("ok ") else (None, line[6:])
        results.append(row)
    return results


# Refusals that say the program is beyond the device (too many live values,
# too many instructions) or that a value of code that never runs does not
# convert: counted, not failed.
ACCEPTED_REFUSALS = ("run out of free registers", "program is too large", "bad numeric conversion")


class Tally:
    """What a run covered and where compiled code and interpreter differ."""

    def __init__(self):
        self.counts = collections.Counter()
        self.constructs = collections.Counter()
        self.failures = []

    def refused(self, seed, device, message, source):
        accepted = next((r for r in ACCEPTED_REFUSALS if r in message), None)
        self.counts["refused: " + (accepted or "other")] += 1
        if accepted is None:
            self.failures.append("refused (seed %d, %s): %s\n%s" % (seed, device, message, source))

    def mismatch(self, what, seed, device, source, inputs, want, got):
        self.failures.append("%s (seed %d, %s)\ninputs %s\nexpected %s\nsimulated %s\n%s" % (
            what, seed, device, inputs, want, got, source))


def check_seeds(seeds, device, compile_cadl=None, flag_sets=(), tally=None, max_depth=3):
    """Runs the check for the programs of the seeds. compile_cadl: the
    product's compile (source, device) -> image, for the all-on compile;
    flag_sets: further pass-flag values compiled by the batch compiler,
    each checked against the interpreter and the all-on image's run."""
    tally = tally or Tally()
    programs = []
    for seed in seeds:
        prog, inputs, constructs = program_gen.random_program(seed, max_depth, device)
        want = expected_writes(prog, inputs, device)
        if want is None:
            tally.counts["left to other checks"] += 1
            continue
        programs.append((seed, prog, inputs, constructs, want, cadl_model.program_src(prog)))
    flags = sorted(set(flag_sets) | ({ALL_PASSES} if compile_cadl is None else set()))
    batch = batch_compile([p[5] for p in programs], device, flags) if flags else [{} for _ in programs]
    for (seed, prog, inputs, constructs, want, source), images in zip(programs, batch):
        if compile_cadl is not None:
            try:
                image = compile_cadl(source, device)
            except RuntimeError as e:
                tally.refused(seed, device, str(e), source)
                continue
        else:
            image, message = images[ALL_PASSES]
            if image is None:
                tally.refused(seed, device, message, source)
                continue
        tally.counts["programs run"] += 1
        tally.constructs.update(constructs)
        got = simulated_writes(image, device, inputs)
        if not observed_effects.same_effects(want, got):
            tally.mismatch("all passes on", seed, device, source, inputs, want, got)
        for f in flag_sets:
            variant, message = images[f]
            if variant is None:
                tally.counts["not assembled with flags %d" % f] += 1
                continue
            tally.counts["run with flags %d" % f] += 1
            got_f = simulated_writes(variant, device, inputs)
            if not observed_effects.same_effects(want, got_f):
                tally.mismatch("pass flags %d" % f, seed, device, source, inputs, want, got_f)
    return tally
