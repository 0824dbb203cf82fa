"""A line plot written as PNG without plotting libraries: used by the
examples when matplotlib is not installed."""
import struct
import zlib

import numpy as np

COLOURS = [(31, 119, 180), (255, 127, 14), (44, 160, 44), (214, 39, 40)]


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, image):
    """Writes an (h, w, 3) uint8 array as an RGB PNG."""
    h, w, _ = image.shape
    raw = b"".join(b"\x00" + image[row].tobytes() for row in range(h))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
        f.write(_chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(_chunk(b"IEND", b""))


def line_plot(path, t, series, width=800, height=400, margin=40):
    """Draws each series (a 1-D array over t) as a coloured line on white."""
    image = np.full((height, width, 3), 255, dtype=np.uint8)
    image[margin:height - margin, margin] = 0
    image[height - margin, margin:width - margin] = 0
    values = np.concatenate([np.asarray(s, dtype=float) for s in series]) if series else np.zeros(1)
    lo, hi = float(np.nanmin(values)), float(np.nanmax(values))
    if hi <= lo:
        hi = lo + 1.0
    t = np.asarray(t, dtype=float)
    t0, t1 = float(t[0]), float(t[-1]) if t[-1] > t[0] else float(t[0]) + 1.0
    xs = margin + (t - t0) / (t1 - t0) * (width - 2 * margin - 1)
    for i, s in enumerate(series):
        ys = height - margin - (np.asarray(s, dtype=float) - lo) / (hi - lo) * (height - 2 * margin - 1)
        colour = COLOURS[i % len(COLOURS)]
        for (xa, ya), (xb, yb) in zip(zip(xs[:-1], ys[:-1]), zip(xs[1:], ys[1:])):
            steps = int(max(abs(xb - xa), abs(yb - ya))) + 1
            for k in range(steps + 1):
                x = int(round(xa + (xb - xa) * k / steps))
                y = int(round(ya + (yb - ya) * k / steps))
                if 0 <= x < width and 0 <= y < height:
                    image[y, x] = colour
    write_png(path, image)
