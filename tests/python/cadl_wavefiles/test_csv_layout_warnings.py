"""A CSV wave whose channels are not the values of its first data line says
so: blanks after the last value (or before the first) make a column of
their own, and a table with fewer data lines than columns is read one
channel a line. Either gives a warning naming the file, also when the
samples come from the parse cache on a second compile; a plain table gives
none."""
import pytest

TRAILING = "trailing blanks"
LINES = "fewer data lines"

# (file text, the warnings it gives, the compile fails)
CASES = [
    ("0.1,0.2\n0.3,0.4\n0.5,0.6\n", [], False),
    ("0.1, 0.2  \n0.3, 0.4  \n", [TRAILING, LINES], False),
    ("0.1 0.2 0.3\n0.4 0.5 0.6\n", [LINES], False),
    ("% a comment\n  0.1,0.2\n0.3,0.4\n0.5,0.6\n", [TRAILING], True),
    ("0.1  % peak\n0.2\n0.3\n", [TRAILING], True),
]
TEXTS = {TRAILING: "value(s) but", LINES: "each line is read as one channel"}


@pytest.mark.parametrize("text,warnings,fails", CASES, ids=[repr(c[0][:24]) for c in CASES])
def test_a_layout_from_the_first_line_is_told(core, tmp_path, text, warnings, fails):
    (tmp_path / "w.csv").write_text(text)
    for _ in range(2):  # the second compile reads the samples from the cache
        if fails:
            with pytest.raises(RuntimeError) as raised:
                core.compile_cadl('playWave("w");\n', "VarnLI", wavepath=str(tmp_path))
            messages = str(raised.value)
            assert "inconsistent number of channels" in messages
        else:
            _, extra = core.compile_cadl('playWave("w");\n', "VarnLI", wavepath=str(tmp_path))
            messages = extra["messages"]
        for kind, part in TEXTS.items():
            assert (part in messages) == (kind in warnings), messages
        if warnings:
            assert str(tmp_path / "w.csv") in messages
