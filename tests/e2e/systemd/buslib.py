# SPDX-License-Identifier: GPL-3.0-or-later
"""Helpers for the suite's tests of padlume's system service, run inside the
guest against the real system bus (dbus-daemon and its activation through
systemd) and polkitd: calls through busctl, systemd's own client (its
--json=short output parsed), and through busclient.py (Gio) where the
error's name, a string too long for an argument or many calls in flight
matter; the service's unit; a user of the system with and without an
active local login session, made by systemd and logind."""

import json
import os
import shutil
import signal
import socket
import subprocess
import time

import busclient
import syslib as S
from syslib import L, Failure

NAME = "io.github.padlume.Padlume1"
ROOT = "/io/github/padlume/Padlume1"
MANAGER = NAME + ".Manager"
CONTROLLER = NAME + ".Controller"
OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"
ERROR = NAME + ".Error."
UNIT = "padlume-service.service"
EXECUTABLE = "/usr/libexec/padlume/padlume-service"
CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "busclient.py")
# polkit's two refusals when it would ask for a password and the call did not
# allow interaction: the service may pass on either.
REFUSED = (ERROR + "NotAuthorized", "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
USER = "padlume-user"


def path_encode(label):
    """sd_bus_path_encode()'s escape of one label: every byte other than an
    ASCII letter or digit, and a leading digit, as _XX."""
    out = []
    for i, b in enumerate(label.encode()):
        ch = chr(b)
        if ch.isascii() and (ch.isalpha() or (ch.isdigit() and i > 0)):
            out.append(ch)
        else:
            out.append("_%02x" % b)
    return "".join(out) or "_"


def controller_path(physical):
    return ROOT + "/controller/" + path_encode(physical)


# -- busctl ---------------------------------------------------------------------

def busctl(*args, check=True, timeout=60):
    """busctl --system --json=short ARGS; the reply's values (its "data")
    when it succeeded, else the finished process (check=False)."""
    r = S.sh("busctl", "--system", "--json=short", *args, check=False, timeout=timeout)
    if r.returncode != 0:
        if check:
            raise Failure("busctl %s exited with %d\n%s%s" % (" ".join(args), r.returncode,
                                                              r.stdout, r.stderr))
        return r
    return json.loads(r.stdout)["data"] if r.stdout.strip() else []


def call(path, interface, method, signature="", *args, timeout=60):
    return busctl("call", "--timeout=%d" % timeout, NAME, path, interface, method,
                  *([signature, *[str(a) for a in args]] if signature else []),
                  timeout=timeout + 10)


def start_busctl(path, interface, method, signature, *args, timeout=120):
    """busctl call as a process of its own (to run beside others, or kill)."""
    return subprocess.Popen(["busctl", "--system", "--json=short", "call", "--timeout=%d" % timeout,
                             NAME, path, interface, method, signature, *[str(a) for a in args]],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def managed_objects():
    """GetManagedObjects as {path: {interface: {property: value}}}."""
    objects = call(ROOT, OBJECT_MANAGER, "GetManagedObjects")[0]
    return {path: {iface: {k: v["data"] for k, v in props.items()}
                   for iface, props in ifaces.items()}
            for path, ifaces in objects.items()}


def controllers():
    return {p: i[CONTROLLER] for p, i in managed_objects().items() if CONTROLLER in i}


def gio(path, interface, method, signature="", *args, timeout=60.0):
    """A call through Gio: {"reply": [...]} or {"error": NAME, "message": TEXT}."""
    return busclient.call(path, interface, method, signature, args, timeout)


def reply(result, what):
    if "reply" not in result:
        raise Failure("%s: expected a reply, got %.300r" % (what, result))
    return result["reply"]


def expect_error(result, names, what):
    names = (names,) if isinstance(names, str) else names
    if result.get("error") not in names:
        raise Failure("%s: expected the error %s, got %r" % (what, " or ".join(names), result))
    return result["message"]


# -- the unit -------------------------------------------------------------------

def state():
    return S.show(UNIT, "ActiveState")["ActiveState"]


def wait_state(wanted, timeout):
    try:
        L.wait_for("%s %s" % (UNIT, wanted), lambda: state() == wanted, timeout, 0.1)
    except Failure as e:
        raise Failure("%s (it is %s)" % (e, state())) from None


def stop_service():
    """Stops the service if it runs, so that the next call activates it."""
    S.sh("systemctl", "stop", UNIT)
    wait_state("inactive", 30)


def main_pid():
    return int(S.show(UNIT, "MainPID")["MainPID"])


def wait_until_sleeping(timeout):
    """Whether the service's main thread sat in a sleep (nanosleep or
    clock_nanosleep, as /proc/PID/syscall shows) within TIMEOUT seconds."""
    pid = main_pid()

    def asleep():
        try:
            with open("/proc/%d/syscall" % pid) as f:
                return f.read().split()[0] in ("35", "230")
        except (OSError, IndexError):
            return False

    try:
        L.wait_for("the service asleep", asleep, timeout, 0.01)
        return True
    except Failure:
        return False


# -- users and sessions ---------------------------------------------------------

def ensure_user(name=USER):
    if S.sh("getent", "passwd", name, check=False).returncode != 0:
        S.sh("useradd", "--create-home", "--shell", "/bin/sh", name)


def client_command(path, interface, method, signature, args):
    return ["/usr/bin/python3", CLIENT, "call", path, interface, method, signature,
            json.dumps(list(args))]


def as_user_without_session(path, interface, method, signature="", *args):
    """The Gio client as USER, with no login session: a process of the
    suite's own service, its uid changed by setpriv."""
    ensure_user()
    r = S.sh("setpriv", "--reuid=" + USER, "--regid=" + USER, "--init-groups", "--",
             *client_command(path, interface, method, signature, args), check=False,
             timeout=90)
    if r.returncode != 0:
        raise Failure("the client as %s failed (%d)\n%s%s" % (USER, r.returncode, r.stdout,
                                                              r.stderr))
    return json.loads(r.stdout)


def start_as_user(name, client_args):
    """busclient.py with CLIENT_ARGS as user NAME, with no login session, as a
    process of its own whose standard output the caller reads."""
    ensure_user(name)
    return subprocess.Popen(["setpriv", "--reuid=" + name, "--regid=" + name, "--init-groups",
                             "--", "/usr/bin/python3", CLIENT, *client_args],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


SESSION_FACTS = ("Active", "Remote", "Seat", "Type", "Class", "Name", "State")


def ask_over_socket(path, who, op, args, timeout):
    """The answer of WHO, a helper listening on the Unix socket PATH that
    takes one JSON request a connection, to OP with ARGS: what it refuses
    raises Failure, no answer within TIMEOUT seconds a TimeoutError that
    says so."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
        conn.settimeout(timeout)
        conn.connect(path)
        stream = conn.makefile("rw")
        stream.write(json.dumps({"op": op, "args": list(args)}) + "\n")
        stream.flush()
        try:
            answer = json.loads(stream.readline())
        except TimeoutError:
            raise TimeoutError("%s did not answer %s%.200r within %ds"
                               % (who, op, tuple(args), timeout)) from None
    if "error" in answer:
        raise Failure("%s, asked %s%.200r: %s" % (who, op, tuple(args), answer["error"]))
    return answer["ok"]


def in_session(path, interface, method, signature="", *args, tty="/dev/tty1"):
    """The Gio client as USER in a login session of its own on a console of
    the seat: a transient service that systemd starts with PAM's login
    stack (pam_systemd registers the session with logind) on TTY. tty1 is
    the foreground console (the image starts no getty), so its session is
    the active one; a session on tty2 is inactive. Returns the session's
    facts as logind reports them from inside it, and the client's result."""
    ensure_user()
    out = os.path.join(L.WORK, "session.out")
    err = os.path.join(L.WORK, "session.err")
    # systemd's file: output does not truncate: an earlier, longer answer
    # would outlive this one's end.
    for name in (out, err):
        open(name, "w").close()
    script = ('loginctl show-session "$XDG_SESSION_ID" %s; echo "Session=$XDG_SESSION_ID"; '
              'echo ---; exec "$@"' % " ".join("-p " + p for p in SESSION_FACTS))
    r = S.sh("systemd-run", "--quiet", "--wait", "--collect", "--service-type=exec",
             "-p", "PAMName=login", "-p", "User=" + USER, "-p", "TTYPath=" + tty,
             "-p", "StandardInput=tty", "-p", "StandardOutput=file:" + out,
             "-p", "StandardError=file:" + err, "/bin/sh", "-c", script, "sh",
             *client_command(path, interface, method, signature, args), check=False,
             timeout=120)
    with open(out) as f:
        text = f.read()
    with open(err) as f:
        errors = f.read()
    facts_text, _, result = text.partition("---\n")
    facts = dict(line.split("=", 1) for line in facts_text.splitlines() if "=" in line)
    if r.returncode != 0 or not result.strip():
        raise Failure("the client in %s's session failed (%d)\n%s\n%s%s%s" % (
            USER, r.returncode, facts, result, errors, r.stderr))
    return facts, json.loads(result)


class Session:
    """A login session of USER's own, kept open: session_agent.py started in
    it by the same PAM login stack on TTY (tty1, the seat's foreground
    console: the active session), which makes the user's calls and runs
    their programs for the suite, several at once if asked."""

    AGENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session_agent.py")

    def __init__(self, unit="e2e-user-session", tty="/dev/tty1"):
        ensure_user()
        self.unit = unit + ".service"
        self.work = "/tmp/" + unit
        self.socket = os.path.join(self.work, "agent.sock")
        S.sh("systemctl", "stop", self.unit, check=False)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        shutil.chown(self.work, USER, USER)
        S.sh("systemd-run", "--quiet", "--unit=" + self.unit, "--collect",
             "-p", "PAMName=login", "-p", "User=" + USER, "-p", "TTYPath=" + tty,
             "-p", "StandardInput=tty", "-p", "StandardOutput=file:" + self.work + "/agent.log",
             "-p", "StandardError=file:" + self.work + "/agent.err",
             "/usr/bin/python3", self.AGENT, self.socket, self.work)
        L.wait_for("the session agent's socket", self.answering, 90, 0.2)

    def answering(self):
        if S.show(self.unit, "ActiveState")["ActiveState"] in ("failed", "inactive"):
            raise Failure("the session ended: %s" % self.log())
        try:
            return self.ask("facts", timeout=30)
        except OSError:
            return None

    def log(self):
        with open(os.path.join(self.work, "agent.err")) as f:
            return f.read()[-3000:]

    def ask(self, op, *args, timeout=60):
        """The agent's answer to OP; no answer within TIMEOUT seconds raises
        a Failure that says so."""
        try:
            return ask_over_socket(self.socket, "the session agent", op, args, timeout)
        except TimeoutError as e:
            raise Failure(str(e)) from None

    def call(self, path, interface, method, signature="", args=(), timeout=60.0):
        """A call as the user: {"reply": [...]} or {"error": NAME, "message": TEXT}."""
        return self.ask("call", path, interface, method, signature, list(args), timeout,
                        timeout=timeout + 30)

    def start(self, argv):
        return self.ask("start", list(argv))

    def wait(self, pid, timeout):
        """{"code": STATUS, "out": TEXT, "err": TEXT}, or None while it runs."""
        return self.ask("wait", pid, timeout, timeout=timeout + 30)

    def close(self):
        S.sh("systemctl", "stop", self.unit, check=False)


# -- signals --------------------------------------------------------------------

class Monitor:
    """busctl monitor of the ObjectManager's signals, one JSON message a line."""

    def __init__(self):
        self.path = os.path.join(L.WORK, "monitor.json")
        self.out = open(self.path, "w")
        self.err = open(self.path + ".err", "w")
        match = "type='signal',interface='%s',path='%s'" % (OBJECT_MANAGER, ROOT)
        # Line-buffered: each message reaches the file as it comes.
        self.proc = subprocess.Popen(["stdbuf", "-oL", "busctl", "--system", "--json=short",
                                      "monitor", "--match=" + match],
                                     stdout=self.out, stderr=self.err)
        L.wait_for("busctl monitor to start", self.started, 30, 0.05)

    def started(self):
        with open(self.path + ".err") as f:
            return "Monitoring" in f.read()

    def messages(self):
        with open(self.path) as f:
            return [json.loads(line) for line in f if line.strip().endswith("}")]

    def signals(self, member):
        return [m["payload"]["data"] for m in self.messages() if m.get("member") == member]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(10)
        self.out.close()
        self.err.close()


def wait_seconds(what, predicate, timeout, interval=0.1):
    """Waits like wait_for and returns how long it took."""
    t0 = time.monotonic()
    L.wait_for(what, predicate, timeout, interval)
    return time.monotonic() - t0
