"""What the sweep tests share: waiting for a sweep and reading a resonance
(peak frequency and quality factor) off a sweeper wave."""
import time

import numpy as np

SWEEP_TIMEOUT_S = 60.0


def wait_until(condition, timeout=SWEEP_TIMEOUT_S):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "the sweep did not get there in time"
        time.sleep(0.01)


def wait_finished(sw):
    wait_until(sw.finished)


def resonance(wave, points):
    """Peak frequency and Q (peak over the width between the half-power
    crossings) of the wave's r column over `points` distinct grid values."""
    # Bidirectional scans measure each point twice: averaged per grid value.
    grid, inverse = np.unique(np.asarray(wave["grid"]), return_inverse=True)
    r = np.bincount(inverse, weights=np.asarray(wave["r"])) / np.bincount(inverse)
    assert len(grid) == points
    assert not np.isnan(r).any()
    peak = int(np.argmax(r))
    half = r[peak] / np.sqrt(2.0)

    def crossing(step):
        i = peak
        while r[i] > half:
            i += step
        j = i - step
        return grid[i] + (half - r[i]) * (grid[j] - grid[i]) / (r[j] - r[i])

    return grid[peak], grid[peak] / (crossing(1) - crossing(-1))
