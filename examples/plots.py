"""Plot set-up shared by the examples: matplotlib drawing into files (the Agg
backend, no display needed), or None where matplotlib is not installed and
the examples fall back to simple_png."""


def pyplot():
    try:
        import matplotlib
    except ImportError:
        return None
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt
