# SPDX-License-Identifier: GPL-3.0-or-later
"""The desktop app in a user's graphical session, driven through its
accessibility tree against the service and the controller."""

import os
import time

import buslib as B
import desktoplib as D
import syslib as S
from e2elib import eq
from fixture import COMMON, with_service
from runner import test
from syslib import L, Failure


ORANGE = "FF8000"
PORT_PROFILE = "/etc/padlume/1-1.profile"
COLOUR_ENTRY = "Colour, as hexadecimal RRGGBB"
# A point of the window's own background, left of its groups (libadwaita's
# window colour is FAFAFA in its light style, 242424 in its dark one).
WINDOW_BACKGROUND = (20, 400)


def with_desktop(s):
    """padlume-desktop installed beside the service, as a user installs it."""
    with_service(s)
    if not S.package_state(package="padlume-desktop"):
        if "padlume-desktop" not in s.debs:
            raise Failure("no padlume-desktop package given to the suite")
        S.install_packages([s.deb, s.debs["padlume-service"], s.debs["padlume-desktop"]])
        S.settle()


@test
def desktop_app_lists_applies_and_saves_through_the_service(s):
    """The app in a user's graphical session (an active login session on the
    seat, Xvfb, the session's accessibility bus), driven through its
    accessibility tree as a screen reader user would: it lists the plugged
    controller; static is chosen, a colour typed and Apply pressed (after
    the one-time note about the reconnect), and the controller holds the
    colour, the window saying so; the desktop's dark style is followed at
    once; the controller's firmware, serial and profile are shown when
    asked for; with no polkit agent, Save for All Ports is refused and the
    window shows the service's words; Save for This Port asks polkit, whose
    agent (pkttyagent for the app's process, answered with an
    administrator's password) lets the service write the port's profile;
    an unplug empties the list, and the replug applies the saved profile
    through the system's apply and lists the controller again; closing the
    window with a change not sent asks first."""
    with_desktop(s)
    D.ensure_admin()
    plug = s.plug(0)
    t0 = time.monotonic()

    def stage(what):
        print("desktop: %s after %.1fs" % (what, time.monotonic() - t0), flush=True)

    desktop = D.Desktop()
    try:
        row = desktop.wait("the controller listed", lambda: desktop.rows(), 60)[0]
        stage("the session started and the controller listed")
        eq(row["name"], L.PRODUCT, "the controller's row")
        for fact in ("Port 1-1", "serial PM0A2E000123", "xpad holds it"):
            if fact not in row["description"]:
                raise Failure("%r not in the row's description %r" % (fact, row["description"]))
        eq(desktop.ask("enabled", "Apply"), False, "Apply before any change")
        desktop.ask("choose_mode", "Segments")
        eq(sorted(desktop.ask("entries")), ["Left colour, as hexadecimal RRGGBB",
                                            "Right colour, as hexadecimal RRGGBB"],
           "the colour entries of segments")
        desktop.ask("choose_mode", "Static")
        eq(sorted(desktop.ask("entries")), [COLOUR_ENTRY], "the colour entries of static")
        # The colour button's name is on the inner button, which takes the focus.
        eq(desktop.ask("enabled", "Colour, pick"), True, "the colour button, by its name")
        desktop.ask("type_into", COLOUR_ENTRY, ORANGE)
        eq(desktop.ask("enabled", "Apply"), True, "Apply with a change not sent")
        eq(S.applies(plug.emu, ORANGE), 0, "requests of the colour before Apply")
        desktop.ask("press", "Apply")
        note = desktop.wait("the note about the reconnect", lambda: desktop.ask("dialogs"))[0]
        if "The Controller Reconnects" not in note["labels"]:
            raise Failure("the dialog before the first Apply: %r" % note)
        eq(S.applies(plug.emu, ORANGE), 0, "requests of the colour while the note shows")
        desktop.ask("answer", "Apply")
        L.wait_for("the colour at the controller", lambda: S.colours(plug.emu) == [ORANGE], 60,
                   0.2)
        applied = desktop.wait("the window saying what was applied", lambda: [
            t for t in desktop.ask("labels") if t.startswith("Last applied from here")])
        eq(applied, ["Last applied from here to port 1-1: rgb static FF8000; brightness 255"],
           "what the window says was applied")
        eq(desktop.ask("enabled", "Apply"), False, "Apply with nothing left to send")
        eq(S.applies(plug.emu, ORANGE), 1, "requests of the app's Apply")
        L.wait_for("xpad bound again", lambda: plug.driver() == "xpad", 30)
        stage("applied")
        desktop.screenshot("desktop-applied")
        # The desktop's dark style, set where GNOME sets it, followed at once.
        eq(desktop.ask("pixel", *WINDOW_BACKGROUND), "FAFAFA", "the window's background")
        desktop.ask("colour_scheme", "prefer-dark")
        desktop.wait("the window dark", lambda: desktop.ask("pixel", *WINDOW_BACKGROUND)
                     == "242424", 10)
        desktop.screenshot("desktop-dark")
        desktop.ask("colour_scheme", "default")

        stage("the dark style followed")
        desktop.ask("press", "Show Firmware, Serial and Profile")
        facts = desktop.wait("the controller's facts", lambda: desktop.ask("dialogs"), 60)[0]
        for said in ("Controller at Port 1-1", "Firmware: 1.2.3.4\nSerial: PM0A2E000123\n"
                     "Name: %s\nProfile: 0x01" % L.PRODUCT):
            if said not in facts["labels"]:
                raise Failure("%r not in the dialog of the controller's facts %r" % (said, facts))
        desktop.ask("answer", "Close")
        desktop.wait("the facts closed", lambda: not desktop.ask("dialogs"))
        L.wait_for("xpad bound after the inspection", lambda: plug.driver() == "xpad", 30)
        stage("inspected")
        # No polkit agent yet: the service's refusal, in its own words.
        desktop.ask("press", "Save for All Ports")
        refusal = desktop.wait("the refusal shown", lambda: [
            t for t in desktop.ask("labels") if t.startswith("Could not save")])
        eq(refusal, ["Could not save the profile for all ports: not authorised by polkit: no "
                     "authentication agent asked for a password"], "the error the window shows")
        eq(os.path.exists(COMMON), False, COMMON + " after the refusal")
        desktop.ask("press", "Dismiss")
        desktop.wait("the error dismissed", lambda: not [
            t for t in desktop.ask("labels") if t.startswith("Could not save")])
        stage("the refusal shown and dismissed")
        desktop.ask("agent", D.ADMIN_PASSWORD)
        desktop.ask("press", "Save for This Port")
        # The agent's prompt, the administrator's password through PAM and
        # the write: seconds on a quick machine, far more on two emulated cores.
        try:
            L.wait_for(PORT_PROFILE + " written after the password", lambda: os.path.exists(
                PORT_PROFILE), 300, 0.2)
        except Failure as e:
            raise Failure("%s; the polkit agent's transcript:\n%s" % (
                e, desktop.ask("agent_transcript"))) from None
        with open(PORT_PROFILE) as f:
            saved = f.read()
        eq(saved, "rgb static FF8000\nbrightness 255\n", "the profile saved for port 1-1")
        transcript = desktop.ask("agent_transcript")
        for said in ("io.github.padlume.Padlume1.manage-profiles", D.ADMIN,
                     "AUTHENTICATION COMPLETE"):
            if said not in transcript:
                raise Failure("%r not in the polkit agent's transcript:\n%s" % (said, transcript))
        desktop.wait("the port's profile shown", lambda: [
            t for t in desktop.ask("labels") if t == "rgb static FF8000; brightness 255"])

        stage("the profile saved through polkit's agent")
        plug.detach()
        listing = desktop.wait("the list empty", lambda: (
            lambda c: c if not c["rows"] and c["empty_page"] else None)(
                desktop.ask("controllers")))
        eq(listing, {"rows": [], "empty_page": True}, "the window after the unplug")
        desktop.screenshot("desktop-empty")
        plug.emu.reset(lighting=True)
        plug.attach(hold=False, timeout=60)
        s.wait_applies({plug: (ORANGE, 1)})
        s.applied_lines([S.applied_line(PORT_PROFILE, "1-1")])
        desktop.wait("the controller listed again", lambda: desktop.rows(), 60)
        stage("the replug applied and listed")
        # Closing with a change not sent asks first; Cancel keeps the window.
        desktop.ask("type_into", COLOUR_ENTRY, "0000FF")
        desktop.ask("press", "Close")
        question = desktop.wait("the question before closing", lambda: desktop.ask("dialogs"))[0]
        if "Close Without Applying?" not in question["labels"]:
            raise Failure("the dialog on closing with a change not sent: %r" % question)
        desktop.ask("answer", "Cancel")
        desktop.wait("the question gone", lambda: not desktop.ask("dialogs"))
        eq(desktop.ask("entries"), {COLOUR_ENTRY: "0000FF"}, "the window kept, with its change")
        eq(S.applies(plug.emu, "0000FF"), 0, "requests of the colour never applied")
        stage("the question before closing")
    except Exception:
        print("desktop session's logs:\n" + desktop.logs(), flush=True)
        raise
    finally:
        desktop.close()
    s.no_failed_units()


@test
def desktop_app_says_why_the_service_cannot_start(s):
    """With the service's unit masked, the app says in a user's words what
    is wrong and what to do, with the bus's own words in the line of details
    below, and lists nothing."""
    with_desktop(s)
    B.stop_service()
    S.sh("systemctl", "mask", B.UNIT)
    try:
        desktop = D.Desktop()
        try:
            said = desktop.wait("the app saying that the service is masked", lambda: [
                t for t in desktop.ask("labels")
                if t.startswith("The padlume system service")], 90)
            eq(said, ["The padlume system service is switched off: its unit is masked. Switch it "
                      "on again with “sudo systemctl unmask padlume-service”, then open "
                      "Padlume again."], "what the app says")
            details = [t for t in desktop.ask("labels") if t.startswith("Details: ")]
            eq(len(details), 1, "lines of details %r" % details)
            if "padlume-service.service is masked" not in details[0]:
                raise Failure("the details %r do not say that the unit is masked" % details[0])
            eq(desktop.rows(), [], "the controllers listed")
        except Exception:
            print("desktop session's logs:\n" + desktop.logs(), flush=True)
            raise
        finally:
            desktop.close()
    finally:
        S.sh("systemctl", "unmask", B.UNIT)
