"""Runs a compiled image on the test sequencer model (the runner named by
QORVEX_MODEL_RUN) and returns the trace of what it executed."""
import json
import os
import subprocess

RUN_TIMEOUT_S = 60
# Device types of the older sequencer generation; their words decode differently.
VORNIK = {"VarnLI", "VarnQA"}


def model_trace(tmp_path, elf, device):
    path = tmp_path / "program.elf"
    path.write_bytes(elf)
    args = [os.environ["QORVEX_MODEL_RUN"], str(path)] + (["--vornik"] if device in VORNIK else [])
    result = subprocess.run(args, capture_output=True, text=True, timeout=RUN_TIMEOUT_S, check=False)
    assert result.returncode == 0, result.stderr
    run = json.loads(result.stdout)
    assert run["finished"], "the program did not reach its end"
    return run["trace"]
