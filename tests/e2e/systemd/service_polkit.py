# SPDX-License-Identifier: GPL-3.0-or-later
"""polkit's decision on every call that changes something, for a user in an
active login session, an inactive one and none; raw vendor commands under
their own action; the bounds of one user's checks with a polkit that never
answers; and the optional probe of that session."""

import json
import os
import select
import signal

import buslib as B
import syslib as S
from e2elib import eq
from fixture import BLUE, COMMON, GREEN, VERSION_GET, with_service
from runner import test
from syslib import L, Failure

LIMITS = "org.freedesktop.DBus.Error.LimitsExceeded"
RULE = "/etc/polkit-1/rules.d/49-padlume-e2e.rules"


@test
def service_polkit_by_session(s):
    """polkitd decides: a user in an active local session on the seat may
    Apply without a password (allow_active), and the service's journal
    names the user; SetProfile is refused (auth_admin_keep, no agent, no
    interaction allowed). The same user in an inactive session on the seat,
    or in no session, is refused Apply and the controller gets nothing, while
    DryRun and GetProfile ask for nothing. The session is real: a login
    session made by PAM's login stack (pam_systemd) on the seat's
    foreground console, which logind reports Active."""
    with_service(s)
    plug = s.plug(0)
    path = B.controller_path("1-1")
    facts, result = B.in_session(path, B.CONTROLLER, "Apply", "s", "rgb static 0000FF")
    eq({k: facts.get(k) for k in ("Active", "Remote", "Seat", "Class")},
       {"Active": "yes", "Remote": "no", "Seat": "seat0", "Class": "user"},
       "the login session as logind reports it (%s)" % facts)
    eq(result, {"reply": [[[1, "rgb static 0000FF", {"Mode": "static", "Colours": ["#0000FF"],
                                                     "Led": 0, "Varstore": 1}]]]},
       "Apply from the active session")
    eq(S.colours(plug.emu), [BLUE], "lighting after the session's Apply")
    uid = int(S.sh("id", "-u", B.USER).stdout)
    named = s.journal_lines("the service's line of the session's Apply", lambda line:
                            "applied a profile" in line and " at 1-1 " in line
                            and "(uid %d)" % uid in line, "-u", B.UNIT)
    eq(len(named), 1, "the service's journal lines of the session's Apply that name the user "
       "(%s)" % s.journal.unit(B.UNIT))
    _, result = B.in_session(B.ROOT, B.MANAGER, "SetProfile", "ss", "",
                             "rgb static FF0000\n")
    B.expect_error(result, B.REFUSED, "SetProfile from the active session")
    eq(os.path.exists(COMMON), False, "a profile written for the refused SetProfile")
    before = plug.emu.state()["requests"]
    facts, result = B.in_session(path, B.CONTROLLER, "Apply", "s", "rgb static FF0000",
                                 tty="/dev/tty2")
    eq({k: facts.get(k) for k in ("Active", "Seat")}, {"Active": "no", "Seat": "seat0"},
       "the session on tty2 as logind reports it (%s)" % facts)
    B.expect_error(result, B.REFUSED, "Apply from an inactive session")
    for what, call, wanted in (
            ("Apply", (path, B.CONTROLLER, "Apply", "s", "rgb static FF0000"), B.REFUSED),
            ("Inspect", (path, B.CONTROLLER, "Inspect"), B.REFUSED),
            ("RemoveProfile", (B.ROOT, B.MANAGER, "RemoveProfile", "s", ""), B.REFUSED),
            ("GetProfile", (B.ROOT, B.MANAGER, "GetProfile", "s", ""),
             B.ERROR + "NoSuchProfile")):
        B.expect_error(B.as_user_without_session(*call), wanted, what + " from no session")
    result = B.as_user_without_session(path, B.CONTROLLER, "DryRun", "s", "rgb static FF0000")
    eq(len(result.get("reply", [[], []])[1]), 1, "DryRun's frames from no session (%r)" % result)
    eq(plug.emu.state()["requests"], before, "requests at the controller from no session")
    eq(S.colours(plug.emu), [BLUE], "lighting after the refused calls")
    eq(plug.driver(), "xpad", "driver after the refused calls")
    s.no_failed_units()


def request_keys(plug):
    return [r["key"] for r in plug.emu.state()["requests"]]


@test
def service_raw_commands_take_an_administrator(s):
    """A raw vendor command is its own polkit action, administrators only by
    default: the user of the active session, who may change the lighting,
    may not send raw 0f 04, and the controller gets nothing; root may. A
    polkit rule that reads the detail "command" lets that user send that
    command and no other. The reset/shutdown command is refused to everyone,
    root included, before anything is sent."""
    with_service(s)
    plug = s.plug(0)
    path = B.controller_path("1-1")
    _, result = B.in_session(path, B.CONTROLLER, "Apply", "s",
                             "rgb static 0000FF\nraw 0f 04 0105ff")
    B.expect_error(result, B.REFUSED, "a raw line from the active session")
    eq(request_keys(plug), [], "requests after the refused raw line")
    eq(B.call(path, B.CONTROLLER, "Apply", "s", "raw 0f 04 0105ff")[0][0][0], 1, "root's raw line")
    eq(request_keys(plug), ["0f:04"], "requests after root's raw line")
    with open(RULE, "w") as f:
        f.write('polkit.addRule(function(action, subject) {\n'
                '  if (action.id == "io.github.padlume.Padlume1.send-raw-command" &&\n'
                '      subject.user == "%s" && action.lookup("command") == "0f 04" &&\n'
                '      action.lookup("usb_path") == "1-1") {\n'
                '    return polkit.Result.YES;\n'
                '  }\n'
                '});\n' % B.USER)
    try:
        def allowed():
            return "reply" in B.in_session(path, B.CONTROLLER, "Apply", "s",
                                           "raw 0f 04 0105ff")[1]

        L.wait_for("polkitd to read the rule that allows raw 0f 04", allowed, 90, 1)
        _, result = B.in_session(path, B.CONTROLLER, "Apply", "s", "raw 00 87")
        B.expect_error(result, B.REFUSED, "another raw command from the active session")
    finally:
        os.unlink(RULE)
    reset = "rgb static 00FF00\nraw 00 04 01"
    for who, result in (("root", B.gio(path, B.CONTROLLER, "Apply", "s", reset)),
                        ("the active session", B.in_session(path, B.CONTROLLER, "Apply", "s",
                                                            reset)[1])):
        message = B.expect_error(result, B.ERROR + "InvalidProfile", "the reset from " + who)
        eq(message, "profile:2: class 0x00 command 0x04 is the controller's reset/shutdown "
           "command, which the service never sends", "the reset's refusal for " + who)
    if "00:04" in request_keys(plug):
        raise Failure("the reset/shutdown command reached the controller")
    eq(plug.driver(), "xpad", "driver after the raw lines")
    s.no_failed_units()


@test
def service_polkit_checks_bounded_per_user_and_cancelled(s):
    """With polkitd stopped (SIGSTOP), a polkit that never answers: a user
    with no session sends 12 Applies at once; 8 wait for polkit and the
    other 4 are answered LimitsExceeded at once. Another user's Apply still
    waits for polkit rather than being refused, and root's, about which
    polkit is not asked, is applied. The first user's client killed, the
    service cancels its checks; polkitd continued, the other user is
    answered."""
    with_service(s)
    plug = s.plug(0)
    path = B.controller_path("1-1")
    B.call(*VERSION_GET)
    # The bus starts polkitd on its first question; root's calls ask none.
    S.sh("systemctl", "start", "polkit.service")
    polkitd = int(S.show("polkit.service", "MainPID")["MainPID"])
    if polkitd == 0:
        raise Failure("polkitd is not running")
    apply_red = ["s", json.dumps(["rgb static FF0000"])]
    flood = other = None
    answers = []
    os.kill(polkitd, signal.SIGSTOP)
    try:
        flood = B.start_as_user(B.USER, ["calls", "12", path, B.CONTROLLER, "Apply", *apply_red])

        pending = bytearray()

        def refused_at_once():
            # The descriptor itself, not a buffered reader that select cannot see into.
            while select.select([flood.stdout], [], [], 0)[0]:
                chunk = os.read(flood.stdout.fileno(), 65536)
                if not chunk:
                    break
                pending.extend(chunk)
            while b"\n" in pending:
                line, _, rest = bytes(pending).partition(b"\n")
                pending[:] = rest
                answers.append(json.loads(line))
            return len(answers) >= 4

        L.wait_for("4 answers to the 12 Applies while polkit answers nothing", refused_at_once,
                   60, 0.1)
        eq([a.get("error") for a in answers], [LIMITS] * 4, "the first answers")
        uid = int(S.sh("id", "-u", B.USER).stdout)
        eq(answers[0]["message"], "uid %d has 8 calls waiting for polkit's answer, as many as one "
           "user may have; try again once some are answered" % uid, "LimitsExceeded's words")
        other = B.start_as_user(B.USER + "2", ["call", path, B.CONTROLLER, "Apply", *apply_red])
        eq(B.call(path, B.CONTROLLER, "Apply", "s", "rgb static 00FF00")[0][0][0], 1,
           "root's Apply while polkit answers nothing")
        eq(S.colours(plug.emu), [GREEN], "lighting after root's Apply")
        if other.poll() is not None:
            raise Failure("the other user's Apply was answered while polkit answered nothing: %s"
                          % other.communicate()[0])
        flood.kill()
        flood.wait()
        s.journal_lines("the cancelled checks of the client that left", lambda line:
                        "left while polkit decided; its checks are cancelled" in line,
                        "-u", B.UNIT)
    finally:
        os.kill(polkitd, signal.SIGCONT)
        if flood is not None and flood.poll() is None:
            flood.kill()
            flood.wait()
    result = json.loads(other.communicate(timeout=90)[0])
    B.expect_error(result, B.REFUSED, "the other user's Apply once polkit answers")
    eq(S.colours(plug.emu), [GREEN], "lighting at the end")
    eq(plug.driver(), "xpad", "driver at the end")
    s.no_failed_units()


@test(optional=True)
def probe_login_session(s):
    """Not a check of padlume: what logind makes of the session that
    service_polkit_by_session uses."""
    facts, result = B.in_session(*VERSION_GET)
    print("probe: session %s; client %s" % (facts, result), flush=True)
