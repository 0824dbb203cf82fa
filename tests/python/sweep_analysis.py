"""What the sweep tests share: waiting for a sweep and reading a resonance
(peak frequency and quality factor) off a sweeper wave."""
import numpy as np

from conftest import wait_until

# A bound only, so that a stuck sweep fails instead of hanging.
SWEEP_TIMEOUT_S = 60.0


def wait_finished(sw, limit=SWEEP_TIMEOUT_S):
    wait_until(sw.finished, limit, what=lambda: f"the sweep to finish (progress {sw.progress()})")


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
