#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The desktop app in a user's graphical session, driven through its
accessibility tree: run as the user inside the session's own bus
(dbus-run-session), it starts a display server and the app, then answers
the suite's requests on a Unix socket, one JSON object a line each way.
The display server is an X server (Xvfb) or a Wayland compositor (weston's
headless backend with its pixman renderer, the desktop shell on a black
background). It reads the app as a screen reader does (AT-SPI over the
accessibility bus that at-spi-bus-launcher starts for the session) and
acts as an assistive technology does, the same way on both: buttons and
toggle buttons through their accessible actions, text through the
editable text interface. AT-SPI's input synthesis (mouse and keyboard
events) works through XTEST only, that is on X11 only, so nothing here
uses it; the screenshots are the compositor's own (the X server's frame
buffer, weston's screenshooter).

    desktop_driver.py SOCKET WORK_DIR x11|wayland

A request is {"op": NAME, "args": [...]}; the answer {"ok": VALUE} or
{"error": TEXT}. WORK_DIR holds the screenshots, the display server's and
the app's logs and pkttyagent's transcript."""

import json
import os
import pty
import select
import signal
import socket
import subprocess
import sys
import termios
import threading
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

APP = "/usr/bin/padlume-desktop"
APP_NAME = "padlume-desktop"
WAYLAND_SOCKET = "wayland-5"
SCREEN = (1024, 900)
# weston's desktop shell without its panel, on black, as the X server's
# root is: the window is cut out of a screenshot by its black border.
WESTON_INI = """[core]
idle-time=0
[shell]
background-color=0xff000000
panel-position=none
locking=false
animation=none
startup-animation=none
"""


class Refused(Exception):
    """A request the app's state does not allow (a control missing, greyed)."""


def pump():
    """Lets AT-SPI's events in, so that the tree read next is current."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def walk(node):
    """NODE and what lies under it, but not below a widget that is hidden:
    what a hidden widget holds does not show, whatever its own state says."""
    yield node
    if node.get_role() != Atspi.Role.APPLICATION and not states(node).contains(
            Atspi.StateType.VISIBLE):
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def role(node):
    return node.get_role_name()


def states(node):
    return node.get_state_set()


def showing(node):
    """Visible and given room: GTK 4.8 marks most widgets visible but not
    showing, and the pages a stack hides as visible with no size."""
    if not states(node).contains(Atspi.StateType.VISIBLE):
        return False
    box = node.get_extents(Atspi.CoordType.WINDOW)
    return box.width > 0 and box.height > 0


def sensitive(node):
    return states(node).contains(Atspi.StateType.SENSITIVE)


def text_of(node):
    if "Text" not in node.get_interfaces():
        return None
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def pressed(node):
    return states(node).contains(Atspi.StateType.PRESSED) or states(node).contains(
        Atspi.StateType.CHECKED)


def raw_walk(node):
    """Every node the app presents, hidden or not: what a screen reader can
    reach by walking the tree."""
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from raw_walk(child)


class Session:
    def __init__(self, work, display):
        self.work = work
        self.display = display
        self.server = None
        self.app = None
        self.agent = None
        self.app_node = None
        # What one() found, by what was looked for.
        self.known = {}
        self.agent_log = os.path.join(work, "pkttyagent.log")

    # -- starting -----------------------------------------------------------

    def start(self):
        if self.display == "wayland":
            env = self.start_weston()
        else:
            env = self.start_xvfb()
        Atspi.init()
        # An emulated machine answers slowly: calls wait up to 30 s for the
        # app (AT-SPI's own default is 0.8 s).
        Atspi.set_timeout(30000, 60000)
        # No GPU: GTK draws with cairo, as its GL renderer through a software
        # rasteriser is many times slower on an emulated machine.
        env.update(GSK_RENDERER="cairo", G_MESSAGES_DEBUG=APP_NAME)
        self.app = subprocess.Popen([APP], env=env, stdout=subprocess.DEVNULL,
                                    stderr=open(os.path.join(self.work, "app.log"), "w"))
        try:
            wait("the app in the accessibility tree", lambda: self.find_app() is not None, 60)
        except Refused as e:
            self.op_screenshot("failed-start")
            raise Refused("%s; the tree lists %s; the environment: %s" % (
                e, self.apps(), sorted(os.environ.items()))) from None

    def start_xvfb(self):
        # The server picks a free display and names it once it takes
        # connections: an earlier session's server may still hold its own.
        ready, told = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(told), "-noreset", "-screen", "0", "%dx%dx24" % SCREEN,
             "-nolisten", "tcp", "-fbdir", self.work], pass_fds=(told,),
            stdout=open(os.path.join(self.work, "display.log"), "w"), stderr=subprocess.STDOUT)
        os.close(told)
        number = b""
        try:
            while not number.endswith(b"\n"):
                if not select.select([ready], [], [], 60)[0]:
                    raise Refused("the X server named no display within 60 s")
                chunk = os.read(ready, 16)
                if not chunk:
                    raise Refused("the X server ended before it took connections: "
                                  + self.display_log())
                number += chunk
        finally:
            os.close(ready)
        os.environ["DISPLAY"] = ":" + number.decode().strip()
        # As a desktop session's start does: programs the session bus
        # starts (the accessibility bus, its registry) find the display.
        subprocess.run(["dbus-update-activation-environment", "DISPLAY"], check=True)
        return dict(os.environ, GDK_BACKEND="x11")

    def start_weston(self):
        ini = os.path.join(self.work, "weston.ini")
        with open(ini, "w") as f:
            f.write(WESTON_INI)
        # --debug lets weston-screenshooter take the screen.
        self.server = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman",
             "--width=%d" % SCREEN[0], "--height=%d" % SCREEN[1], "--shell=desktop-shell.so",
             "--socket=" + WAYLAND_SOCKET, "--config=" + ini, "--debug"],
            stdout=open(os.path.join(self.work, "display.log"), "w"), stderr=subprocess.STDOUT)
        runtime = os.environ["XDG_RUNTIME_DIR"]
        wait("the Wayland compositor", lambda: os.path.exists(
            os.path.join(runtime, WAYLAND_SOCKET)) or self.server.poll() is not None, 60)
        if self.server.poll() is not None:
            raise Refused("weston ended: %s" % self.display_log())
        os.environ["WAYLAND_DISPLAY"] = WAYLAND_SOCKET
        os.environ.pop("DISPLAY", None)
        subprocess.run(["dbus-update-activation-environment", "WAYLAND_DISPLAY"], check=True)
        return dict(os.environ, GDK_BACKEND="wayland")

    def display_log(self):
        with open(os.path.join(self.work, "display.log")) as f:
            return f.read()[-2000:]

    def find_app(self):
        """The app's node in the accessibility tree: the one found first,
        while it answers, else the desktop's child of the app's name."""
        pump()
        if self.app_node is not None:
            try:
                if self.app_node.get_name() == APP_NAME:
                    return self.app_node
            except GLib.Error:
                pass
        desktop = Atspi.get_desktop(0)
        desktop.clear_cache()
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == APP_NAME:
                self.app_node = app
                return app
        return None

    def apps(self):
        """What the accessibility tree lists, for a report."""
        desktop = Atspi.get_desktop(0)
        return [getattr(desktop.get_child_at_index(i), "get_name", lambda: None)()
                for i in range(desktop.get_child_count())]

    def stop(self):
        for proc in (self.agent, self.app, self.server):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()

    # -- reading ------------------------------------------------------------

    def nodes(self):
        app = self.find_app()
        if app is None:
            raise Refused("the app is not in the accessibility tree (its process: %s; the tree "
                          "lists %s; its log: %s)" % (
                              "running" if self.app.poll() is None else
                              "ended with %s" % self.app.returncode, self.apps(), self.app_log()))
        app.clear_cache()
        return list(walk(app))

    def windows(self):
        app = self.find_app()
        if app is None:
            raise Refused("the app is not in the accessibility tree")
        return [app.get_child_at_index(i) for i in range(app.get_child_count())]

    def one(self, what, match):
        """The first node in the tree's order that matches. The window's
        widgets stay while it is open, so the node found last time for WHAT
        is tried first, read afresh; the tree is searched again only when
        it no longer matches."""
        known = self.known.get(what)
        if known is not None:
            try:
                known.clear_cache()
                if match(known):
                    return known
            except GLib.Error:
                pass
        found = next((n for n in self.nodes() if match(n)), None)
        if found is None:
            raise Refused("no %s in the app's window" % what)
        self.known[what] = found
        return found

    def button(self, name):
        return self.one("button %r showing" % name, lambda n: role(n) == "push button"
                        and n.get_name() == name and showing(n))

    def app_log(self):
        with open(os.path.join(self.work, "app.log")) as f:
            return f.read()[-2000:]

    # -- the requests -------------------------------------------------------

    def op_controllers(self):
        """The controller list's rows (name and description) and whether the
        empty page is what shows."""
        nodes = self.nodes()
        rows = []
        for n in nodes:
            if role(n) == "list" and n.get_name() == "Connected controllers" and showing(n):
                rows = [{"name": c.get_name(), "description": c.get_description(),
                         "selected": c.get_state_set().contains(Atspi.StateType.SELECTED)}
                        for c in (n.get_child_at_index(i) for i in range(n.get_child_count()))
                        if c is not None]
        empty = any(role(n) == "label" and n.get_name() == "No Controller Connected"
                    and showing(n) for n in nodes)
        return {"rows": rows, "empty_page": empty}

    def mode_button(self, name):
        return self.one("mode %r" % name, lambda n: role(n) in ("push button", "toggle button")
                        and n.get_name() == name and showing(n)
                        and n.get_parent() is not None and n.get_parent().get_name() == "Mode")

    def op_mode(self):
        """The mode whose toggle button is down."""
        modes = self.one("mode choice", lambda n: role(n) == "panel" and n.get_name() == "Mode")
        down = [modes.get_child_at_index(i) for i in range(modes.get_child_count())]
        return [n.get_name() for n in down if n is not None and pressed(n)]

    def op_choose_mode(self, name):
        """Presses the mode's toggle button through its accessible action."""
        button = self.mode_button(name)
        Atspi.Action.do_action(button, 0)
        wait("mode %s chosen" % name, lambda: self.op_mode() == [name], 10)
        return True

    def op_type_into(self, name, text):
        """Sets the text of the entry named NAME through the editable text
        interface, as an assistive technology types; returns what the entry
        then holds."""
        entry = self.one("entry %r" % name, lambda n: role(n) == "text" and n.get_name() == name
                         and showing(n))
        if not Atspi.EditableText.set_text_contents(entry, text):
            raise Refused("the entry %r took no text" % name)
        wait("the entry changed from what it held", lambda: text_of(entry) is not None, 10)
        return text_of(entry)

    def op_entry_text(self, name):
        entry = self.one("entry %r" % name, lambda n: role(n) == "text" and n.get_name() == name
                         and showing(n))
        return text_of(entry)

    def op_unnamed_focusables(self):
        """Nodes a screen reader can reach that take the focus but have no
        name of their own (empty, or GTK's class name in its place); scroll
        panes, which GTK 4.8 marks focusable though the keyboard never stops
        there, aside."""
        found = []
        for n in raw_walk(self.find_app()):
            if not states(n).contains(Atspi.StateType.FOCUSABLE) or role(n) == "scroll pane":
                continue
            name = n.get_name()
            if not name or name.startswith(("Gtk", "Adw")):
                found.append("%s %r" % (role(n), name))
        return found

    def op_reachable(self, role_name, name):
        """Whether a screen reader walking the tree finds a node of this
        role and name, shown or not."""
        return any(role(n) == role_name and n.get_name() == name
                   for n in raw_walk(self.find_app()))

    def op_entries(self):
        return {n.get_name(): text_of(n) for n in self.nodes()
                if role(n) == "text" and showing(n)}

    def op_press(self, name):
        button = self.button(name)
        if not sensitive(button):
            raise Refused("the button %r is greyed out" % name)
        Atspi.Action.do_action(button, 0)
        return True

    def op_enabled(self, name):
        return sensitive(self.button(name))

    def op_labels(self):
        """Every label that shows, in the tree's order."""
        return [text_of(n) for n in self.nodes() if role(n) == "label" and showing(n)]

    def op_dialogs(self):
        """The app's windows other than the main one: their labels and the
        buttons a screen reader finds in them."""
        out = []
        for window in self.windows()[1:]:
            nodes = list(walk(window))
            out.append({"labels": [text_of(n) for n in nodes if role(n) == "label"],
                        "buttons": [n.get_name() for n in raw_walk(window)
                                    if role(n) == "push button"]})
        return out

    def op_answer(self, name):
        """Presses NAME in the dialog that shows."""
        for window in self.windows()[1:]:
            window.clear_cache()
            buttons = [n for n in walk(window) if role(n) == "push button"
                       and n.get_name() == name and showing(n)]
            if buttons:
                Atspi.Action.do_action(buttons[0], 0)
                return True
        raise Refused("no dialog with a button %r" % name)

    def op_screenshot(self, name):
        """The screen as it is now, as a PNG (WORK_DIR/NAME.png) cut to the
        app's window: the X server's frame buffer (XWD), or weston's
        screenshooter (PNG)."""
        png = os.path.join(self.work, name + ".png")
        if self.display == "x11":
            # The X server draws the pointer into its frame buffer: it is
            # moved to the far corner, which the cut below leaves out.
            Atspi.generate_mouse_event(SCREEN[0] - 1, SCREEN[1] - 1, "abs")
            time.sleep(0.3)
        if self.display == "wayland":
            before = set(os.listdir(self.work))
            subprocess.run(["weston-screenshooter"], cwd=self.work, check=True,
                           capture_output=True, timeout=60)
            shot = [f for f in set(os.listdir(self.work)) - before
                    if f.startswith("wayland-screenshot")]
            if not shot:
                raise Refused("weston-screenshooter wrote no screenshot")
            raw = "pngtopnm %s" % os.path.join(self.work, shot[0])
        else:
            raw = "xwdtopnm %s" % os.path.join(self.work, "Xvfb_screen0")
        r = subprocess.run("%s | pnmcut -left 0 -top 0 -width %d -height %d | pnmcrop -black | "
                           "pnmtopng > %s" % (raw, SCREEN[0] - 24, SCREEN[1] - 24, png),
                           shell=True, capture_output=True, text=True)
        if r.returncode != 0:
            raise Refused("converting the screenshot %s: %s" % (name, r.stderr))
        return png

    def op_pixel(self, x, y):
        """The colour (RRGGBB) at X, Y of the app's window as a screenshot
        shows it now (a PPM: a text header, then the pixels' bytes)."""
        png = self.op_screenshot("pixel")
        data = subprocess.run(["pngtopnm", png], capture_output=True, check=True).stdout
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        width = int(fields[1])
        start = at + 1 + (y * width + x) * 3
        return "%02X%02X%02X" % tuple(data[start:start + 3])

    def op_colour_scheme(self, scheme):
        """The desktop's style preference, where GNOME keeps it (GSettings,
        through dconf): "prefer-dark", "default"."""
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio
        settings = Gio.Settings.new("org.gnome.desktop.interface")
        settings.set_string("color-scheme", scheme)
        Gio.Settings.sync()
        return settings.get_string("color-scheme")

    def op_setting(self, key):
        """A key of the app's settings as the user's session holds them, or
        an error when their schema is not installed."""
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio
        source = Gio.SettingsSchemaSource.get_default()
        schema = source.lookup("io.github.padlume.Padlume", True) if source else None
        if schema is None:
            raise Refused("the schema io.github.padlume.Padlume is not installed")
        return Gio.Settings.new_full(schema, None, None).get_value(key).unpack()

    def op_agent(self, password):
        """A polkit authentication agent for the app's process (pkttyagent
        on a terminal of its own, as systemctl starts one for itself), which
        answers each password prompt with PASSWORD, as the administrator
        would type it. Returns once polkitd has the agent."""
        registered, notify = os.pipe()
        pid, fd = pty.fork()
        if pid == 0:
            os.close(registered)
            os.set_inheritable(notify, True)
            os.execv("/usr/bin/pkttyagent", ["pkttyagent", "--process", str(self.app.pid),
                                             "--notify-fd", str(notify)])
        os.close(notify)
        self.agent = AgentProcess(pid, fd, password, self.agent_log)
        # pkttyagent closes the descriptor once it is registered, and ends
        # when it cannot be.
        ready, _, _ = select.select([registered], [], [], 120)
        closed = bool(ready) and os.read(registered, 1) == b""
        os.close(registered)
        time.sleep(0.5)
        if not closed or self.agent.poll() is not None:
            raise Refused("pkttyagent did not register: %s" % self.op_agent_transcript())
        return pid

    def op_agent_transcript(self):
        with open(self.agent_log) as f:
            return f.read()


class AgentProcess:
    """pkttyagent behind a pty: its prompts go to the transcript, each
    "Password:" is answered."""

    def __init__(self, pid, fd, password, log):
        self.pid, self.fd, self.password, self.log = pid, fd, password, log
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        seen = ""
        with open(self.log, "w") as log:
            while True:
                ready, _, _ = select.select([self.fd], [], [], 1)
                if not ready:
                    continue
                try:
                    chunk = os.read(self.fd, 4096).decode(errors="replace")
                except OSError:
                    return
                if not chunk:
                    return
                log.write(chunk)
                log.flush()
                seen += chunk
                if "Password:" in seen:
                    # pkttyagent prints the prompt first and only then turns
                    # the echo off, flushing whatever input came before: a
                    # password typed in between is lost and the prompt waits
                    # for ever. The answer goes once the echo is off.
                    if not self.echo_off(120):
                        log.write("\n[driver: the echo stayed on for 120 s; no password typed]\n")
                        log.flush()
                        return
                    os.write(self.fd, (self.password + "\n").encode())
                    seen = ""

    def echo_off(self, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                # A pty's master reports the terminal settings of its slave.
                if not termios.tcgetattr(self.fd)[3] & termios.ECHO:
                    return True
            except termios.error:
                return False
            time.sleep(0.02)
        return False

    def poll(self):
        try:
            done, _ = os.waitpid(self.pid, os.WNOHANG)
            return None if done == 0 else 0
        except ChildProcessError:
            return 0

    def terminate(self):
        os.kill(self.pid, signal.SIGTERM)

    def wait(self, timeout):
        wait("pkttyagent to end", lambda: self.poll() is not None, timeout)

    def kill(self):
        os.kill(self.pid, signal.SIGKILL)


def wait(what, predicate, timeout, interval=0.1):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Refused("gave up after %.0fs waiting for %s" % (timeout, what))
        time.sleep(interval)


# Requests that act on the app: never made twice.
ACTING = ("press", "answer", "type_into", "choose_mode", "agent", "colour_scheme")


def answer_to(session, request):
    """The answer to one request. A node that goes while the tree is read
    (a dialog closing, the list rebuilt) fails AT-SPI's call; a request that
    only reads is then made again, a few times, on the tree as it is by
    then."""
    method = getattr(session, "op_" + request["op"], None)
    if method is None:
        return {"error": "no request %r" % request["op"]}
    failure = None
    for _ in range(1 if request["op"] in ACTING else 5):
        try:
            return {"ok": method(*request.get("args", []))}
        except Refused as e:
            return {"error": str(e)}
        except GLib.Error as e:
            failure = e
            time.sleep(0.3)
        except Exception as e:  # reported to the suite whole
            return {"error": "%s: %s" % (type(e).__name__, e)}
    return {"error": "%s: %s" % (type(failure).__name__, failure)}


def serve(session, path):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    if os.path.exists(path):
        os.unlink(path)
    server.bind(path)
    os.chmod(path, 0o600)
    server.listen(1)
    print("driver: ready on %s" % path, flush=True)
    while True:
        conn, _ = server.accept()
        with conn, conn.makefile("rw") as stream:
            for line in stream:
                request = json.loads(line)
                if request["op"] == "quit":
                    stream.write(json.dumps({"ok": True}) + "\n")
                    stream.flush()
                    return
                answer = answer_to(session, request)
                stream.write(json.dumps(answer) + "\n")
                stream.flush()


def main():
    path, work, display = sys.argv[1], sys.argv[2], sys.argv[3]
    session = Session(work, display)
    try:
        session.start()
        serve(session, path)
    finally:
        session.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
