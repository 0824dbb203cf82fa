"""A seed drawn from the commit under test: every commit runs another sample
of a large set of cases (the seed is printed, and can be given again)."""
import os
import subprocess


def commit_seed(otherwise):
    """The first 32 bits of HEAD's hash; `otherwise` outside a git tree."""
    try:
        head = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)), "rev-parse", "HEAD"],
                              capture_output=True, text=True, timeout=10, check=True).stdout.strip()
        return int(head[:8], 16)
    except (OSError, subprocess.SubprocessError, ValueError):
        return otherwise
