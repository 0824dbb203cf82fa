"""compile_cadl gives the same image for the same source: twice in a row on
one thread, and on eight Python threads compiling at once (each compile
runs without the interpreter lock, so they overlap)."""
import threading

import pytest

THREADS = 8
JOIN_TIMEOUT_S = 300

SOURCES = {
    "VarnLI": ("VarnLI", {},
               "wave w = gauss(256, 128, 32);\nwave m = drag(128, 64, 16);\nvar v = 5;\n"
               "repeat (4) { playWave(w); setUserReg(3, v); }\nplayWave(1, m, 2, w);\n"
               'setInt("demods/0/adcselect", v);\nsetDouble("oscs/0/freq", 1e6);\n'
               "var i;\nfor (i = 0; i < 3; i++) { setTrigger(i); }\n"),
    "Corvan8": ("Corvan8", {"samplerate": 2.4e9},
                "wave w = sine(512, 1.0, 0, 3);\nwhile (getUserReg(1)) { playWave(1, w); resetOscPhase(); }\n"
                'setDouble("sines/1/phaseshift", 45);\nsetDouble("sigouts/0/range", 0.75);\n'),
}



@pytest.mark.parametrize("name", sorted(SOURCES))
def test_same_source_gives_the_same_image_twice(core, name):
    device, kwargs, source = SOURCES[name]
    first = core.compile_cadl(source, device, **kwargs)
    second = core.compile_cadl(source, device, **kwargs)
    assert len(first[0]) > 0
    assert first == second


@pytest.mark.parametrize("name", sorted(SOURCES))
def test_eight_threads_at_once_give_the_single_thread_image(core, name):
    device, kwargs, source = SOURCES[name]
    reference = core.compile_cadl(source, device, **kwargs)
    start = threading.Barrier(THREADS, timeout=JOIN_TIMEOUT_S)
    results = [None] * THREADS
    errors = []

    def work(k):
        try:
            start.wait()
            results[k] = core.compile_cadl(source, device, **kwargs)
        except Exception as error:  # reported below, with the thread's index
            errors.append((k, error))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(JOIN_TIMEOUT_S)
    assert not any(t.is_alive() for t in threads), "a compile did not finish"
    assert errors == []
    for k, result in enumerate(results):
        assert result[0] == reference[0], f"thread {k} made another image"
        assert result[1] == reference[1], f"thread {k} gave other messages"
