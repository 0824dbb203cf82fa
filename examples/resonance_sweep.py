#!/usr/bin/python3
"""Sweep the oscillator frequency across a resonance with the sweeper module,
fit the resonator's response and report its centre frequency and quality
factor; optionally save amplitude and phase against frequency as PNG.

    examples/resonance_sweep.py --host 127.0.0.1 --port 8004 [--plot sweep.png]
"""
import argparse
import sys
import time

import numpy as np

import connection
import plots

SWEEP_TIMEOUT_S = 60.0


def run_sweep(daq, dev, start, stop, points):
    """One sweep of demodulator 0 over [start, stop] Hz: the last wave read."""
    daq.set([(f"/{dev}/demods/0/enable", 1), (f"/{dev}/demods/0/rate", 2000)])
    daq.sync()
    sw = daq.sweep()
    for param, value in [("device", dev), ("gridnode", "oscs/0/freq"), ("start", start), ("stop", stop),
                         ("samplecount", points), ("xmapping", 0), ("bandwidthcontrol", 2),
                         ("averaging/sample", 10), ("averaging/tc", 5.0), ("settling/inaccuracy", 0.001)]:
        sw.set(param, value)
    path = f"/{dev}/demods/0/sample"
    sw.subscribe(path)
    sw.execute()
    deadline = time.monotonic() + SWEEP_TIMEOUT_S
    shown = -1
    while not sw.finished():
        if time.monotonic() > deadline:
            raise RuntimeError("the sweep did not finish in time")
        shown = show_progress(sw.progress()[0], shown)
        time.sleep(0.05)
    show_progress(1.0, shown)
    print(file=sys.stderr)
    waves = [w for chunk in sw.read(True)[path] for w in chunk]
    sw.clear()
    if not waves:
        raise RuntimeError("the sweep delivered no wave")
    return waves[-1]


def show_progress(fraction, shown):
    """Rewrites the progress line on standard error when the percentage moved
    on; returns the percentage shown."""
    percent = int(fraction * 100)
    if percent != shown:
        print(f"\rsweeping: {percent:3d} %", end="", file=sys.stderr, flush=True)
    return percent


def response(f, f0, q, gain):
    """A driven resonator's complex response."""
    return gain / (1.0 + 1j * q * (f / f0 - f0 / f))


def fit_resonator(f, z, grid=41, rounds=8):
    """Centre frequency f0, quality factor Q and complex gain A of the
    resonator response closest to the measured z (least squares). For given
    f0 and Q the best A follows directly; f0 and Q are searched on a grid
    (Q on a log scale) that closes in around the best pair each round: slower
    than a local optimiser but it cannot run off with noisy data."""
    f = np.asarray(f, dtype=float)
    z = np.asarray(z, dtype=complex)
    f0, f0_span = f[np.argmax(np.abs(z))], (f[-1] - f[0]) / 2
    log_q, log_q_span = 2.0, 2.0  # Q from 1 to 10^4
    for _ in range(rounds):
        f0s = np.linspace(f0 - f0_span, f0 + f0_span, grid)
        qs = 10.0 ** np.linspace(log_q - log_q_span, log_q + log_q_span, grid)
        h = response(f[None, None, :], f0s[:, None, None], qs[None, :, None], 1.0)
        gains = np.sum(np.conj(h) * z, axis=2) / np.sum(np.abs(h) ** 2, axis=2)
        misfit = np.sum(np.abs(z - gains[:, :, None] * h) ** 2, axis=2)
        i, j = np.unravel_index(np.argmin(misfit), misfit.shape)
        f0, log_q = f0s[i], np.log10(qs[j])
        f0_span, log_q_span = f0_span * 4 / (grid - 1), log_q_span * 4 / (grid - 1)
    q = 10.0 ** log_q
    h = response(f, f0, q, 1.0)
    return float(f0), float(q), complex(np.sum(np.conj(h) * z) / np.sum(np.abs(h) ** 2))


def save_plot(path, f, z, f0, q, gain, title):
    plt = plots.pyplot()
    if plt is None:
        import simple_png
        simple_png.line_plot(path, f, [np.abs(z), np.abs(response(f, f0, q, gain))])
        return
    fine = np.linspace(f[0], f[-1], 1000)
    fit = response(fine, f0, q, gain)
    fig, (amp, phase) = plt.subplots(2, 1, sharex=True, figsize=(8, 6))
    amp.plot(f / 1e3, np.abs(z) * 1e3, "o", ms=4, color="tab:blue", label="measured R")
    amp.plot(fine / 1e3, np.abs(fit) * 1e3, "-", color="tab:orange", label=f"fit: f0 = {f0 / 1e3:.3f} kHz, Q = {q:.1f}")
    half = abs(gain) / np.sqrt(2.0) * 1e3
    amp.hlines(half, (f0 - f0 / (2 * q)) / 1e3, (f0 + f0 / (2 * q)) / 1e3, colors="tab:green",
               linestyles="-", lw=2, label=f"half-power width f0/Q = {f0 / q:.0f} Hz")
    amp.set_ylabel("amplitude R (mV)")
    amp.set_title(title)
    phase.plot(f / 1e3, np.degrees(np.angle(z)), "o", ms=4, color="tab:blue", label="measured phase")
    phase.plot(fine / 1e3, np.degrees(np.angle(fit)), "-", color="tab:orange", label="fit")
    phase.set_ylabel("phase (deg)")
    phase.set_xlabel("frequency (kHz)")
    for ax in (amp, phase):
        ax.axvline(f0 / 1e3, color="tab:red", ls="--", lw=1, label=f"f0 = {f0 / 1e3:.3f} kHz" if ax is phase else None)
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper right", fontsize="small")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    connection.add_arguments(parser)
    parser.add_argument("--start", type=float, default=90e3, help="first frequency in Hz")
    parser.add_argument("--stop", type=float, default=110e3, help="last frequency in Hz")
    parser.add_argument("--points", type=int, default=81, help="number of frequencies")
    parser.add_argument("--plot", default=None, help="PNG file for amplitude and phase against frequency")
    args = parser.parse_args()
    if args.plot:
        plots.prepare_folder(args.plot)

    daq, dev = connection.connect(args)
    wave = run_sweep(daq, dev, args.start, args.stop, args.points)
    f = np.asarray(wave["grid"], dtype=float)
    z = np.asarray(wave["x"], dtype=float) + 1j * np.asarray(wave["y"], dtype=float)
    f0, q, gain = fit_resonator(f, z)
    print(f"swept {len(f)} points from {f[0]:.6g} to {f[-1]:.6g} Hz on {dev}")
    print(f"resonance: centre frequency {f0:.6g} Hz, Q {q:.4g}, peak amplitude {abs(gain):.4g} V")
    if args.plot:
        save_plot(args.plot, f, z, f0, q, gain, f"{dev}: sweep of demodulator 0 across the resonance")
        print(f"plot saved to {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
