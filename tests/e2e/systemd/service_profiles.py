# SPDX-License-Identifier: GPL-3.0-or-later
"""The system's profiles through the service: SetProfile, GetProfile and
RemoveProfile, what they refuse, and the profile applied at the next plug."""

import os

import buslib as B
import syslib as S
from e2elib import eq
from fixture import COMMON, GREEN, with_service
from runner import test

FAILED = "org.freedesktop.DBus.Error.Failed"


@test
def service_profiles_written_and_applied_on_replug(s):
    """SetProfile writes the system's profile root-owned with mode 0644,
    GetProfile reads it, RemoveProfile removes a port's; the system's apply
    picks the profile up at the next plug. A profile with an error or a port
    that is not one is refused and nothing is written."""
    with_service(s)
    plug = s.plug(0)
    text = "# set through the bus\nrgb static 00FF00\n"
    eq(B.call(B.ROOT, B.MANAGER, "SetProfile", "ss", "", text), [], "SetProfile's reply")
    st = os.stat(COMMON)
    eq((st.st_uid, st.st_gid, oct(st.st_mode & 0o7777)), (0, 0, "0o644"),
       "owner and mode of " + COMMON)
    with open(COMMON) as f:
        eq(f.read(), text, "the content of " + COMMON)
    eq(B.call(B.ROOT, B.MANAGER, "GetProfile", "s", ""), [text], "GetProfile")
    port = "/etc/padlume/1-2.profile"
    B.call(B.ROOT, B.MANAGER, "SetProfile", "ss", "1-2", "rgb static 0000FF\n")
    eq(B.call(B.ROOT, B.MANAGER, "GetProfile", "s", "1-2"), ["rgb static 0000FF\n"],
       "GetProfile of 1-2")
    eq(B.call(B.ROOT, B.MANAGER, "RemoveProfile", "s", "1-2"), [], "RemoveProfile of 1-2")
    eq(os.path.exists(port), False, port + " after RemoveProfile")
    for what, call, wanted in (
            ("GetProfile of a removed profile", ("GetProfile", "s", "1-2"), "NoSuchProfile"),
            ("RemoveProfile of a removed profile", ("RemoveProfile", "s", "1-2"),
             "NoSuchProfile"),
            ("SetProfile with an error", ("SetProfile", "ss", "", "rgb sparkle 12\n"),
             "InvalidProfile"),
            ("SetProfile of a path", ("SetProfile", "ss", "../../tmp/x", text),
             "InvalidArgument"),
            ("SetProfile of a port with a slash", ("SetProfile", "ss", "1-1/../x", text),
             "InvalidArgument"),
            ("GetProfile of a path", ("GetProfile", "s", "../profile"), "InvalidArgument")):
        B.expect_error(B.gio(B.ROOT, B.MANAGER, *call), B.ERROR + wanted, what)
    with open(COMMON) as f:
        eq(f.read(), text, "the profile after the refused calls")
    eq(sorted(os.listdir(S.PROFILES)), ["profile"], "files in " + S.PROFILES)
    eq(os.path.exists("/tmp/x"), False, "a file written outside " + S.PROFILES)
    s.replug(plug)
    s.wait_applies({plug: (GREEN, 1)})
    s.applied_lines([S.applied_line(COMMON, "1-1")])
    s.no_failed_units()


@test
def service_get_profile_hands_out_only_what_everyone_may_read(s):
    """A port's profile made a symbolic link to /etc/shadow (as only root
    could): GetProfile refuses it, to a user with no session and to root,
    saying it is a link, and hands out nothing of /etc/shadow; a profile
    only root may read is refused the same way; one that everyone may read
    is handed out."""
    with_service(s)
    os.makedirs(S.PROFILES, exist_ok=True)
    port = os.path.join(S.PROFILES, "1-2.profile")
    get = (B.ROOT, B.MANAGER, "GetProfile", "s", "1-2")
    os.symlink("/etc/shadow", port)
    for who, result in (("a user with no session", B.as_user_without_session(*get)),
                        ("root", B.gio(*get))):
        eq(B.expect_error(result, FAILED, "GetProfile of the link for " + who),
           "profile %s is a symbolic link, not a regular file" % port,
           "GetProfile's words for the link, to " + who)
    os.unlink(port)
    S.write_profile("rgb static 00FF00\n", "1-2.profile")
    os.chmod(port, 0o600)
    eq(B.expect_error(B.as_user_without_session(*get), FAILED, "GetProfile of a private profile"),
       "profile %s may not be read by every user (mode 0600)" % port,
       "GetProfile's words for a private profile")
    os.chmod(port, 0o644)
    eq(B.reply(B.as_user_without_session(*get), "GetProfile of a readable profile"),
       ["rgb static 00FF00\n"], "GetProfile of a readable profile")
    s.no_failed_units()
