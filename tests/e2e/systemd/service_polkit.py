# SPDX-License-Identifier: GPL-3.0-or-later
"""polkit's decision on every call that changes something, for a user in an
active login session, an inactive one and none; and the optional probe of
that session."""

import os

import buslib as B
import syslib as S
from e2elib import eq
from fixture import BLUE, COMMON, VERSION_GET, with_service
from runner import test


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


@test(optional=True)
def probe_login_session(s):
    """Not a check of padlume: what logind makes of the session that
    service_polkit_by_session uses."""
    facts, result = B.in_session(*VERSION_GET)
    print("probe: session %s; client %s" % (facts, result), flush=True)
