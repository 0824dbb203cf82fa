"""Qorvex: Python access to the Tessra data server."""
