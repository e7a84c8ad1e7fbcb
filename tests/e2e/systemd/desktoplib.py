# SPDX-License-Identifier: GPL-3.0-or-later
"""The suite's side of the desktop app's tests: a graphical session of the
suite's user, a real login session (PAM's login stack, registered with
logind, active on the seat's foreground console) whose own session bus
(dbus-run-session) carries the accessibility bus, with a display server (an
X server, or a Wayland compositor) and the app started in it by
desktop_driver.py; the suite asks the driver over its socket what the app
shows, and to press and type as an assistive technology does."""

import os
import shutil
import itertools
import subprocess

import buslib as B
import syslib as S
from syslib import L, Failure

DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "desktop_driver.py")
WORK = "/tmp/e2e-desktop"
SOCKET = os.path.join(WORK, "driver.sock")
UNIT = "e2e-desktop-session"
# Each session its own unit: a unit name used again can meet the previous
# session's stop still under way.
SESSIONS = itertools.count(1)
SCREENSHOTS = os.path.join(S.EXCHANGE, "screenshots")
# The administrator whose password the session's polkit agent is given.
ADMIN = "padlume-admin"
ADMIN_PASSWORD = "correct horse battery staple"


def ensure_admin():
    """An administrator as Debian's polkit knows one: a member of sudo."""
    if S.sh("getent", "passwd", ADMIN, check=False).returncode != 0:
        S.sh("useradd", "--create-home", "--shell", "/bin/sh", "--groups", "sudo", ADMIN)
    subprocess.run(["chpasswd"], input="%s:%s\n" % (ADMIN, ADMIN_PASSWORD), text=True,
                   check=True)


def closing_sessions():
    """The user's login sessions that have ended but whose processes live
    on: logind leaves a session's scope to its processes (the display
    server, the accessibility buses) when its unit stops."""
    listed = S.sh("loginctl", "list-sessions", "--no-legend", check=False).stdout
    ids = [line.split()[0] for line in listed.splitlines()
           if len(line.split()) > 2 and line.split()[2] == B.USER]
    return [i for i in ids if S.sh("loginctl", "show-session", i, "--property=State",
                                   "--value", check=False).stdout.strip() == "closing"]


def end_earlier_sessions():
    """Until no earlier desktop session's unit runs and no ended session's
    processes are left: a new session beside them would meet the old
    display server and buses. What an ended session left is killed: its
    scope goes with its last process, and the session with its scope."""
    def gone():
        units = S.sh("systemctl", "list-units", "--plain", "--no-legend", "--all",
                     UNIT + "-*.service", check=False).stdout.split()
        active = [u for u in units if u.startswith(UNIT) and S.show(
            u, "ActiveState")["ActiveState"] not in ("inactive", "failed")]
        for unit in active:
            S.sh("systemctl", "stop", unit, check=False)
        closing = closing_sessions()
        for session in closing:
            scope = S.sh("loginctl", "show-session", session, "--property=Scope", "--value",
                         check=False).stdout.strip()
            if scope:
                S.sh("systemctl", "kill", "--signal=SIGKILL", scope, check=False)
        return not active and not closing
    try:
        L.wait_for("the earlier desktop sessions and their processes to end", gone, 120, 0.5)
    except Failure as e:
        left = [S.sh("loginctl", "session-status", session, check=False).stdout
                for session in closing_sessions()]
        raise Failure("%s; left: %s" % (e, "\n".join(left) or "no session")) from None


class Desktop:
    """The user's session with the app running in it, on DISPLAY: "x11"
    (Xvfb) or "wayland" (weston)."""

    def __init__(self, display):
        self.display = display
        self.unit = "%s-%d.service" % (UNIT, next(SESSIONS))
        B.ensure_user()
        end_earlier_sessions()
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        shutil.chown(WORK, B.USER, B.USER)
        # The user's settings (the app's and the desktop's, in dconf's
        # database) start afresh.
        home = os.path.expanduser("~" + B.USER)
        shutil.rmtree(os.path.join(home, ".config", "dconf"), ignore_errors=True)
        S.sh("systemd-run", "--quiet", "--unit=" + self.unit, "--collect",
             "-p", "PAMName=login", "-p", "User=" + B.USER, "-p", "TTYPath=/dev/tty1",
             "-p", "StandardInput=tty", "-p", "StandardOutput=file:" + WORK + "/session.log",
             "-p", "StandardError=file:" + WORK + "/session.err",
             "/usr/bin/dbus-run-session", "--", "/usr/bin/python3", DRIVER, SOCKET, WORK,
             display)
        try:
            L.wait_for("the desktop driver's socket", self.answering, 90, 0.2)
        except Failure as e:
            shot = os.path.join(WORK, "failed-start.png")
            if os.path.exists(shot):
                os.makedirs(SCREENSHOTS, exist_ok=True)
                shutil.copyfile(shot, os.path.join(SCREENSHOTS, display + "-failed-start.png"))
            raise Failure("%s\n%s" % (e, self.logs())) from None

    def answering(self):
        if S.show(self.unit, "ActiveState")["ActiveState"] in ("failed", "inactive"):
            raise Failure("the desktop session ended: %s" % self.logs())
        try:
            self.ask("controllers")
            return True
        except OSError:
            return False

    def ask(self, op, *args, timeout=60):
        """The driver's answer to OP; what it refuses raises Failure, no
        answer within TIMEOUT seconds a TimeoutError that says so."""
        return B.ask_over_socket(SOCKET, "the desktop driver", op, args, timeout)

    def wait(self, what, predicate, timeout=30):
        return L.wait_for(what, predicate, timeout, 0.2)

    def rows(self):
        return self.ask("controllers")["rows"]

    def screenshot(self, name):
        """The app's window as PNG in the results' screenshots folder."""
        shot = self.ask("screenshot", name)
        os.makedirs(SCREENSHOTS, exist_ok=True)
        png = os.path.join(SCREENSHOTS, name + ".png")
        shutil.copyfile(shot, png)
        return png

    @staticmethod
    def logs():
        out = []
        for name in ("session.err", "display.log", "app.log", "pkttyagent.log"):
            try:
                with open(os.path.join(WORK, name)) as f:
                    out.append("%s:\n%s" % (name, f.read()[-3000:]))
            except OSError:
                pass
        return "\n".join(out)

    def close(self):
        try:
            self.ask("quit", timeout=20)
        except (OSError, Failure):
            pass
        S.sh("systemctl", "stop", self.unit, check=False)
        end_earlier_sessions()
