#!/usr/bin/python3
"""Connect to a data server, configure one demodulator, poll a second of its
samples and summarise them; optionally save a plot of the samples as PNG.

    examples/demod_poll.py --host 127.0.0.1 --port 8004 [--plot demod.png]
"""
import argparse
import sys

import numpy as np

import connection
import plots


def save_plot(path, t, x, y, r, title):
    """X, Y, R and the phase against time, one panel each, each on its own
    scale so that noise and drift show."""
    plt = plots.pyplot()
    if plt is None:
        import simple_png
        simple_png.line_plot(path, t, [x, y, r])
        return
    theta = np.degrees(np.arctan2(y, x))
    fig, axes = plt.subplots(4, 1, sharex=True, figsize=(8, 9))
    panels = [(x * 1e3, "X (mV)", "X, in phase", "tab:blue"),
              (y * 1e3, "Y (mV)", "Y, quadrature", "tab:orange"),
              (r * 1e3, "R (mV)", "R = |X + iY|", "tab:green"),
              (theta, "phase (deg)", "phase = atan2(Y, X)", "tab:purple")]
    for ax, (values, unit, label, colour) in zip(axes, panels):
        ax.plot(t, values, "-", lw=0.8, color=colour, label=label)
        ax.set_ylabel(unit)
        ax.grid(True, alpha=0.3)
        ax.legend(loc="best", fontsize="small")
    axes[0].set_title(title)
    axes[-1].set_xlabel("time (s)")
    fig.align_ylabels(axes)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    connection.add_arguments(parser)
    parser.add_argument("--frequency", type=float, default=100e3, help="oscillator frequency in Hz")
    parser.add_argument("--rate", type=float, default=1e3, help="demodulator rate in samples/s")
    parser.add_argument("--seconds", type=float, default=1.0, help="recording time")
    parser.add_argument("--plot", default=None, help="PNG file for a plot of the polled samples")
    args = parser.parse_args()
    if args.plot:
        plots.prepare_folder(args.plot)

    daq, dev = connection.connect(args)
    devtype = daq.getString(f"/{dev}/features/devtype")
    print(f"connected to {daq.host}:{daq.port} (API level {daq.api_level}), device {dev} of type {devtype}")

    daq.set([(f"/{dev}/oscs/0/freq", args.frequency),
             (f"/{dev}/demods/0/rate", args.rate),
             (f"/{dev}/demods/0/enable", 1)])
    daq.sync()
    rate = daq.getDouble(f"/{dev}/demods/0/rate")
    frequency = daq.getDouble(f"/{dev}/oscs/0/freq")

    path = f"/{dev}/demods/0/sample"
    daq.subscribe(path)
    # Flags 8 (detect): the timestamps are checked for gaps and "dataloss"
    # says whether samples are missing; with flags 0 nothing is checked.
    data = daq.poll(args.seconds, 500, 8, True)
    daq.unsubscribe(path)
    if path not in data:
        print("no samples arrived", file=sys.stderr)
        return 1
    sample = data[path]
    r = np.abs(sample["x"] + 1j * sample["y"])
    count = len(sample["timestamp"])
    print(f"oscillator {frequency:.6g} Hz, demodulator rate {rate:.6g} samples/s")
    print(f"polled {count} samples in {args.seconds:g} s, mean R {r.mean():.6g} V")
    if sample["time"]["dataloss"]:
        print("warning: samples were lost (gaps in the timestamps); lower the demodulator rate")
    else:
        print("no samples lost")

    if args.plot:
        timebase = daq.getDouble(f"/{dev}/system/properties/timebase")
        t = (sample["timestamp"] - sample["timestamp"][0]) * timebase
        save_plot(args.plot, t, sample["x"], sample["y"], r, f"{dev} demodulator 0, {rate:.6g} samples/s")
        print(f"plot saved to {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
