"""What a user is told when a module or a call is used the wrong way: the
message names the cause and what to do instead, and the log keeps what only
a developer needs."""
import re

import pytest

from conftest import DEV
from conftest import wait_until
from test_device_settings import run as run_settings

WAIT_S = 30.0


class ConsoleLog:
    """The library's console log as seen on standard error, collected across reads."""

    def __init__(self, capfd):
        self.capfd = capfd
        self.text = ""

    def read(self):
        self.text += self.capfd.readouterr().err
        return self.text

    def wait_for(self, fragment):
        wait_until(lambda: fragment in self.read(), WAIT_S, what=repr(fragment))


@pytest.fixture
def console(daq, capfd):
    daq.setDebugLevelConsole(3)  # the default level; starts the console log
    capfd.readouterr()
    return ConsoleLog(capfd)


# --- precompensation advisor ---------------------------------------------------------------------


def test_precompensation_advisor_on_a_lock_in_names_the_suitable_types(daq, core):
    advisor = daq.precompensationAdvisor()
    try:
        advisor.set("device", DEV)
        # A failed handler is reported by the caller's next call.
        with pytest.raises(core.errors.CoreError) as raised:
            advisor.get("device", True)
        text = str(raised.value)
        assert f"/{DEV}/system/clocks/sampleclock/freq" in text
        assert f"Device {DEV} is of type VarnLI" in text
        assert "(Corvan4, Corvan8)" in text
    finally:
        advisor.clear()


# --- device settings -----------------------------------------------------------------------------


@pytest.fixture
def settings(daq, tmp_path):
    module = daq.deviceSettings()
    module.set("device", DEV)
    module.set("filename", "settings")
    module.set("throwonerror", 2)
    yield module
    module.clear()


def test_settings_save_makes_a_missing_folder(settings, tmp_path):
    folder = tmp_path / "not" / "there"
    settings.set("path", str(folder))
    assert run_settings(settings, "save") == ""
    assert (folder / "settings.xml").is_file()


def test_unknown_settings_command_is_named_in_errortext_and_log(settings, console, tmp_path):
    settings.set("path", str(tmp_path))
    text = run_settings(settings, "frobnicate")
    assert text.startswith("Unknown command 'frobnicate'") and "'read', 'save' or 'load'" in text
    console.wait_for("Unknown command 'frobnicate'")
    assert not (tmp_path / "settings.xml").exists()
    # A known command clears it again.
    assert run_settings(settings, "save") == ""


def test_settings_errors_keep_the_source_location_in_the_log(daq, settings, core, tmp_path):
    daq.setDebugLevelConsole(1)  # debug: where the location goes
    (tmp_path / "settings.xml").mkdir()  # a folder where the file should be: the write fails
    settings.set("path", str(tmp_path))
    settings.set("throwonerror", 1)
    settings.set("command", "save")
    settings.execute()
    with pytest.raises(core.errors.CoreError) as raised:
        wait_until(settings.finished, WAIT_S, what="the settings module to finish")
        settings.getString("errortext")
    message = str(raised.value)
    assert "Error during saving of settings: Exception: " in message
    assert "Source: " not in message
    errortext = settings.getString("errortext")
    assert errortext.startswith("Error during saving of settings. ") and "Source: " not in errortext


def test_settings_error_location_is_logged(daq, settings, capfd, tmp_path):
    daq.setDebugLevelConsole(1)
    capfd.readouterr()
    (tmp_path / "settings.xml").mkdir()
    settings.set("path", str(tmp_path))
    errortext = run_settings(settings, "save")
    assert errortext.startswith("Error during saving of settings. ") and "Source: " not in errortext
    log = ConsoleLog(capfd)
    log.wait_for("Error during saving of settings: Exception: ")
    assert re.search(r"Source: \S*src/\S+\.cpp:\d+", log.read())


# --- sweeper and polls ---------------------------------------------------------------------------


def test_sweep_without_subscription_says_nothing_is_subscribed(daq, console):
    sweep = daq.sweep()
    try:
        for name, value in [("device", DEV), ("gridnode", "oscs/0/freq"), ("start", 1000.0), ("stop", 2000.0),
                            ("samplecount", 3), ("averaging/sample", 1), ("averaging/tc", 0.0),
                            ("averaging/time", 0.0), ("settling/time", 0.01)]:
            sweep.set(name, value)
        sweep.execute()
        console.wait_for("Sweeper: nothing is subscribed")
        assert not sweep.finished()
        assert f"/{DEV}/demods/0/sample" in console.read()
    finally:
        sweep.finish()
        sweep.clear()


def test_poll_before_any_subscribe_returns_nothing_and_hints_once(daq, console):
    assert daq.poll(0.02, 10, 0, True) == {}
    assert daq.poll(0.02, 10, 0, True) == {}
    assert console.read().count("poll: nothing is subscribed on this session") == 1


def test_poll_after_a_subscribe_gives_no_hint(daq, console):
    daq.subscribe(f"/{DEV}/demods/0/sample")
    daq.unsubscribe(f"/{DEV}/demods/0/sample")
    daq.poll(0.02, 10, 0, True)
    assert "poll: nothing is subscribed" not in console.read()


# --- the Python surface --------------------------------------------------------------------------


@pytest.mark.parametrize("values", [
    {f"/{DEV}/oscs/1/freq": 2345.0},
    {f"/{DEV}/oscs/1/freq": 3456.0, f"/{DEV}/demods/1/rate": 1000.0},
], ids=["one_pair", "transaction"])
def test_set_takes_a_mapping_of_paths_to_values(daq, values):
    daq.set(values)
    daq.sync()
    for path, value in values.items():
        assert daq.getDouble(path) == pytest.approx(value, rel=1e-3)


def test_module_set_takes_a_mapping(daq):
    sweep = daq.sweep()
    try:
        sweep.set({"device": DEV, "start": 1500.0, "stop": 2500.0})
        assert (sweep.getDouble("start"), sweep.getDouble("stop")) == (1500.0, 2500.0)
    finally:
        sweep.clear()


@pytest.mark.parametrize("query, closest", [
    ("frq", r"/dev\d+/\S+/freq"),
    ("oscs/0/frq", r"/dev\d+/oscs/0/freq"),
    (f"/{DEV}/demods/0/rat", f"/{DEV}/demods/0/rate"),
], ids=["leaf_only", "relative_levels", "absolute"])
def test_help_of_a_missing_node_names_the_closest_one(daq, capsys, query, closest):
    assert daq.help(query) is None
    out = capsys.readouterr().out
    assert "No corresponding node has been found." in out
    assert re.search(rf"The closest node is {closest}\.", out), out


def docstrings(namespace):
    for name in dir(namespace):
        item = getattr(namespace, name)
        if isinstance(item, type):
            for member in vars(item).values():
                yield f"{name}.{getattr(member, '__name__', '?')}", getattr(member, "__doc__", None) or ""
        elif callable(item):
            yield name, item.__doc__ or ""


def test_docstrings_hold_no_escape_typos_or_cpp_type_names(core):
    for where, doc in [*docstrings(core), *docstrings(core._tracing)]:
        assert "/n/n" not in doc, where
        assert not re.search(r"\w::\w", doc), (where, doc)  # a C++ name, not a ".. directive::"


@pytest.mark.parametrize("setter, node, requested, applied", [
    ("setDouble", "system/sim/double", 5e9, 1e6),
    ("syncSetDouble", "system/sim/double", -2.5e7, -1e6),
    ("setInt", "system/sim/integer", -5000, -1000),
], ids=["double_above_limit", "sync_double_below_limit", "integer_below_limit"])
def test_a_value_the_device_adjusts_is_warned_once_per_node(daq, console, setter, node, requested, applied):
    path = f"/{DEV}/{node}"
    set_value = getattr(daq, setter)
    set_value(path, requested)
    set_value(path, requested * 2)
    warnings = re.findall(r"The device set (\S+) to (\S+) instead of the requested (\S+) ", console.read())
    assert len(warnings) == 1
    assert warnings[0][0] == path
    assert float(warnings[0][1]) == applied and float(warnings[0][2]) == requested


def test_a_value_within_the_limits_is_not_warned(daq, console):
    daq.setDouble(f"/{DEV}/system/sim/double", 12.5)
    daq.setInt(f"/{DEV}/system/sim/integer", 7)
    assert "The device set" not in console.read()


# --- wrong value types, module subscriptions and the scan of what a user reads ---------------------------

# A source file, a C++ scope, an exception class, a bound signature or a status-code prefix.
INTERNALS = re.compile(r"\.[ch]pp\b|\w::\w|QX\w*Exception|\(self\b|->|with status code")


@pytest.mark.parametrize("call, cls, expected", [
    (lambda d, m: d.getString(f"/{DEV}/oscs/0/freq"), "InvalidArgumentError",
     f"The node /{DEV}/oscs/0/freq holds a double value, not a string; read it with getDouble "
     "(qxAPIGetValueD in C)."),
    (lambda d, m: d.getDouble(f"/{DEV}/features/devtype"), "InvalidArgumentError",
     f"The node /{DEV}/features/devtype holds a string, not a number; read it with getString "
     "(qxAPIGetValueString in C)."),
    (lambda d, m: d.getComplex(f"/{DEV}/system/sim/integer"), "InvalidArgumentError",
     f"The node /{DEV}/system/sim/integer holds an integer value, not a complex value; read it with getInt "
     "(qxAPIGetValueI in C)."),
    (lambda d, m: d.setString(f"/{DEV}/oscs/0/freq", "abc"), "InvalidArgumentError",
     f"The node /{DEV}/oscs/0/freq does not take a string: it holds a double value; set it with setDouble "
     "(qxAPISetValueD in C)."),
    (lambda d, m: m.subscribe([f"/{DEV}/demods/0/sample"]), "InvalidArgumentError",
     "subscribe takes one path (a string), not a list; call subscribe once per path."),
    (lambda d, m: m.unsubscribe((f"/{DEV}/demods/0/sample",)), "InvalidArgumentError",
     "unsubscribe takes one path (a string), not a tuple; call unsubscribe once per path."),
    (lambda d, m: d.setInt(f"/{DEV}/features/devtype", 3), "ReadOnlyError",
     f"Attempt to set a read-only node: Node /{DEV}/features/devtype is read-only."),
], ids=["get_string_of_double", "get_double_of_string", "get_complex_of_integer", "set_string_of_double",
        "module_subscribe_list", "module_unsubscribe_tuple", "read_only_set"])
def test_a_wrong_call_names_the_cause_and_the_fix(core, daq, call, cls, expected):
    sweeper = daq.sweep()
    try:
        with pytest.raises(getattr(core.errors, cls)) as raised:
            call(daq, sweeper)
    finally:
        sweeper.clear()
    assert str(raised.value) == expected
    assert not INTERNALS.search(str(raised.value))


def test_find_without_an_answer_returns_the_id_and_warns(core, capfd):
    import socket
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as silent:
        silent.bind(("127.0.0.1", 0))
        d = core.qxDiscovery()
        d._setTestSeams([silent.getsockname()[1]], 1, 20)  # loopback only, 20 ms
        d.setDebugLevel(3)
        capfd.readouterr()
        assert d.find("dev9999") == "DEV9999"
    assert "No device answered discovery for DEV9999" in capfd.readouterr().err
