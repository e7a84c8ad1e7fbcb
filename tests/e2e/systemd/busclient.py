#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A client of padlume's system service through GLib's Gio, where busctl
falls short: it tells the error's name (busctl prints only its message),
sends strings longer than an argument to a program may be, and keeps many
calls in flight at once. Imported by the suite, or run as a program by
another user (in a login session or in none):

    busclient.py call PATH INTERFACE METHOD SIGNATURE JSON_ARGS
    busclient.py burst COUNT WINDOW PATH INTERFACE METHOD SIGNATURE JSON_ARGS
    busclient.py calls COUNT PATH INTERFACE METHOD SIGNATURE JSON_ARGS

Each prints one JSON document: {"reply": [...]} or {"error": NAME,
"message": TEXT} for a call; the answers, the errors by name and the
seconds for a burst; for calls (COUNT of them in flight at once from one
connection), each call's answer as it comes, one document a line. Calls
never allow interactive authorisation."""

import json
import sys
import time

from gi.repository import Gio, GLib

NAME = "io.github.padlume.Padlume1"


def plain(value):
    """A reply's unpacked values as JSON takes them (byte arrays as lists)."""
    if isinstance(value, (bytes, bytearray)):
        return list(value)
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    return value


def _bus():
    return Gio.bus_get_sync(Gio.BusType.SYSTEM, None)


def connection():
    """A connection to the system bus of its own, not the process's shared
    one: a caller of its own to the service, as another program would be.
    Its owner closes it."""
    address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SYSTEM, None)
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def _failure(e):
    name = Gio.DBusError.get_remote_error(e)
    message = e.message
    prefix = "GDBus.Error:%s: " % name
    if name and message.startswith(prefix):
        message = message[len(prefix):]
    return {"error": name or "(local) %s %d" % (e.domain, e.code), "message": message}


def call(path, interface, method, signature="", args=(), timeout=60.0, bus=None):
    """One call; {"reply": [...]} or {"error": NAME, "message": TEXT}."""
    parameters = GLib.Variant("(%s)" % signature, tuple(args)) if signature else None
    try:
        reply = (bus or _bus()).call_sync(NAME, path, interface, method, parameters, None,
                                          Gio.DBusCallFlags.NONE, int(timeout * 1000), None)
    except GLib.Error as e:
        return _failure(e)
    return {"reply": plain(reply.unpack())}


def burst(count, window, path, interface, method, signature="", args=(), timeout=120.0):
    """COUNT calls, WINDOW of them in flight at any time, from one connection;
    how many were answered, the errors by name and the time it took."""
    bus = _bus()
    parameters = GLib.Variant("(%s)" % signature, tuple(args)) if signature else None
    loop = GLib.MainLoop()
    tally = {"answers": 0, "errors": {}, "sent": 0}

    def done(connection, result, _):
        try:
            connection.call_finish(result)
            tally["answers"] += 1
        except GLib.Error as e:
            name = _failure(e)["error"]
            tally["errors"][name] = tally["errors"].get(name, 0) + 1
        if tally["sent"] < count:
            send()
        elif tally["answers"] + sum(tally["errors"].values()) == count:
            loop.quit()

    def send():
        tally["sent"] += 1
        bus.call(NAME, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE,
                 int(timeout * 1000), None, done, None)

    started = time.monotonic()
    for _ in range(min(window, count)):
        send()
    loop.run()
    del tally["sent"]
    tally["seconds"] = round(time.monotonic() - started, 2)
    return tally


def calls(count, path, interface, method, signature="", args=(), timeout=120.0):
    """COUNT calls in flight at once from one connection; each answer is
    printed as it comes, one JSON document a line, for a reader that acts
    on the first ones while the others wait."""
    bus = _bus()
    parameters = GLib.Variant("(%s)" % signature, tuple(args)) if signature else None
    loop = GLib.MainLoop()
    left = [count]

    def done(connection, result, _):
        try:
            out = {"reply": plain(connection.call_finish(result).unpack())}
        except GLib.Error as e:
            out = _failure(e)
        print(json.dumps(out), flush=True)
        left[0] -= 1
        if left[0] == 0:
            loop.quit()

    for _ in range(count):
        bus.call(NAME, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE,
                 int(timeout * 1000), None, done, None)
    loop.run()


def main(argv):
    if len(argv) == 6 and argv[0] == "call":
        out = call(argv[1], argv[2], argv[3], argv[4], json.loads(argv[5]))
    elif len(argv) == 8 and argv[0] == "burst":
        out = burst(int(argv[1]), int(argv[2]), argv[3], argv[4], argv[5], argv[6],
                    json.loads(argv[7]))
    elif len(argv) == 7 and argv[0] == "calls":
        calls(int(argv[1]), argv[2], argv[3], argv[4], argv[5], json.loads(argv[6]))
        return 0
    else:
        print(__doc__, file=sys.stderr)
        return 2
    print(json.dumps(out), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
