"""connect() on a session that is connected does nothing, as its text says:
the connection and its subscriptions stay, against the simulated server."""
DEV = "dev2345"
PATH = f"/{DEV}/demods/0/sample"


def test_connect_on_a_connected_session_keeps_its_subscriptions(core, daq):
    assert "On a session that is connected it does nothing" in core.qxDAQServer.connect.__doc__
    daq.setInt(f"/{DEV}/demods/0/enable", 1)
    daq.setDouble(f"/{DEV}/demods/0/rate", 1000)
    daq.sync()
    daq.subscribe(PATH)
    daq.poll(0.05, 100, 0, True)
    daq.connect()
    try:
        data = daq.poll(0.2, 500, 0, True)
        assert PATH in data and len(data[PATH]["timestamp"]) > 0, data.keys()
    finally:
        daq.unsubscribe("*")
