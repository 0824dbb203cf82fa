"""Plot set-up shared by the examples: matplotlib drawing into files (the Agg
backend, no display needed), or None where matplotlib is not installed and
the examples fall back to simple_png."""
import os


def pyplot():
    try:
        import matplotlib
    except ImportError:
        return None
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def prepare_folder(path):
    """Makes the folder of the plot file `path` before the measurement, so that
    a mistyped folder or one without write access stops the script before the
    data is taken, not after."""
    folder = os.path.dirname(os.path.abspath(path))
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as e:
        raise SystemExit(f"cannot make the plot folder {folder}: {e.strerror}")
    if not os.access(folder, os.W_OK):
        raise SystemExit(f"cannot write the plot into {folder}")
