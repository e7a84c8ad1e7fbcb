# SPDX-License-Identifier: GPL-3.0-or-later
"""The desktop app in a user's graphical session, driven through its
accessibility tree against the service and the controller, on a Wayland
compositor (weston) and on an X server (Xvfb): the same rows on both."""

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
COLOUR_ENTRY = "Colour"
# A point of the window's own background, left of its groups (libadwaita's
# window colour is FAFAFA in its light style, 242424 in its dark one).
WINDOW_BACKGROUND = (24, 400)
MASKED = ("The lighting service is disabled on this system. An administrator can enable it "
          "with “systemctl unmask padlume-service”, then try again.")


def with_desktop(s):
    """padlume-desktop installed beside the service, as a user installs it."""
    with_service(s)
    if not S.package_state(package="padlume-desktop"):
        if "padlume-desktop" not in s.debs:
            raise Failure("no padlume-desktop package given to the suite")
        S.install_packages([s.deb, s.debs["padlume-service"], s.debs["padlume-desktop"]])
        S.settle()


def labels_starting(desktop, start):
    return [t for t in desktop.ask("labels") if t.startswith(start)]


def check_accessible(desktop, what):
    """What a screen reader finds: every node that takes the focus has a
    name, and nothing of the error bar while no error shows."""
    eq(desktop.ask("unnamed_focusables"), [], "nodes that take the focus without a name " + what)
    eq(desktop.ask("reachable", "push button", "Dismiss"), False,
       "the error bar's Dismiss button in the tree with no error " + what)


def lists_applies_and_saves(s, display, shots):
    """The rows both displays run: the plugged controller listed; static
    chosen, a colour typed in the one form the entry shows and Apply pressed
    (after the one-time note about the reconnect), the controller holding the
    colour and the window saying so; the desktop's dark style followed at
    once; the controller's details shown when asked for; with no polkit
    agent, Save for All Ports refused in the user's words with the service's
    in a details line; Save for This Port through polkit's agent (pkttyagent
    for the app's process, answered with an administrator's password); an
    unplug empties the list and the replug applies the saved profile through
    the system's apply and lists the controller again; closing the window
    with a change not applied asks first. Every control is reached as an
    assistive technology reaches it (accessible actions, editable text), and
    each dialog's answers are read once."""
    with_desktop(s)
    D.ensure_admin()
    plug = s.plug(0)
    t0 = time.monotonic()

    def stage(what):
        print("desktop (%s): %s after %.1fs" % (display, what, time.monotonic() - t0), flush=True)

    desktop = D.Desktop(display)
    try:
        row = desktop.wait("the controller listed", lambda: desktop.rows(), 60)[0]
        stage("the session started and the controller listed")
        eq(row["name"], L.PRODUCT, "the controller's row")
        eq(row["description"], "Port 1-1 · Serial number PM0A2E000123",
           "the controller's row's description")
        check_accessible(desktop, "at the start")
        eq(desktop.ask("enabled", "Apply"), False, "Apply before any change")
        eq(desktop.ask("mode"), ["Static"], "the mode shown at the start")
        desktop.ask("choose_mode", "Segments")
        eq(sorted(desktop.ask("entries")), ["Left colour", "Right colour"],
           "the colour entries of segments")
        desktop.ask("choose_mode", "Static")
        eq(desktop.ask("entries"), {COLOUR_ENTRY: "#FF00FF"}, "the colour entry of static")
        eq(desktop.ask("enabled", "Colour picker"), True, "the colour button, by its name")
        # A colour typed without "#", in lower case, shows in the one form.
        eq(desktop.ask("type_into", COLOUR_ENTRY, ORANGE.lower()), "#" + ORANGE,
           "the colour entry once a colour is typed")
        eq(desktop.ask("enabled", "Apply"), True, "Apply with a change not sent")
        eq(S.applies(plug.emu, ORANGE), 0, "requests of the colour before Apply")
        desktop.ask("press", "Apply")
        note = desktop.wait("the note about the reconnect", lambda: desktop.ask("dialogs"))[0]
        if "Apply the Lighting?" not in note["labels"]:
            raise Failure("the dialog before the first Apply: %r" % note)
        eq(sorted(note["buttons"]), ["Apply", "Cancel"], "the answers a screen reader finds")
        eq(S.applies(plug.emu, ORANGE), 0, "requests of the colour while the note shows")
        desktop.ask("answer", "Apply")
        desktop.wait("the note remembered in the app's settings", lambda: desktop.ask(
            "setting", "reconnect-note-shown"))
        L.wait_for("the colour at the controller", lambda: S.colours(plug.emu) == [ORANGE], 60,
                   0.2)
        applied = desktop.wait("the window saying what was applied", lambda: labels_starting(
            desktop, "Last applied"))
        eq(applied, ["Last applied to port 1-1: rgb static FF8000; brightness 255"],
           "what the window says was applied")
        eq(desktop.ask("enabled", "Apply"), False, "Apply with nothing left to send")
        eq(S.applies(plug.emu, ORANGE), 1, "requests of the app's Apply")
        L.wait_for("xpad bound again", lambda: plug.driver() == "xpad", 30)
        stage("applied")
        desktop.screenshot(shots + "applied")
        # The desktop's dark style, set where GNOME sets it, followed at once.
        eq(desktop.ask("pixel", *WINDOW_BACKGROUND), "FAFAFA", "the window's background")
        desktop.ask("colour_scheme", "prefer-dark")
        desktop.wait("the window dark", lambda: desktop.ask("pixel", *WINDOW_BACKGROUND)
                     == "242424", 30)
        desktop.screenshot(shots + "dark")
        desktop.ask("colour_scheme", "default")

        stage("the dark style followed")
        desktop.ask("press", "Show Details")
        facts = desktop.wait("the controller's details", lambda: desktop.ask("dialogs"), 60)[0]
        for said in ("Controller at Port 1-1", "Firmware version: 1.2.3.4\nSerial number: "
                     "PM0A2E000123\nName: %s\nProfile: 0x01" % L.PRODUCT):
            if said not in facts["labels"]:
                raise Failure("%r not in the dialog of the controller's details %r"
                              % (said, facts))
        eq(facts["buttons"], ["Close"], "the answers a screen reader finds")
        desktop.ask("answer", "Close")
        desktop.wait("the details closed", lambda: not desktop.ask("dialogs"))
        L.wait_for("xpad bound after the inspection", lambda: plug.driver() == "xpad", 30)
        stage("inspected")
        # No polkit agent yet: the refusal in the user's words, the
        # service's own below.
        desktop.ask("press", "Save for All Ports")
        refusal = desktop.wait("the refusal shown", lambda: labels_starting(desktop, "Could not"))
        eq(refusal, ["Could not save the profile for all ports. The system did not allow it."],
           "the error the window shows")
        eq(labels_starting(desktop, "Details: "), [
            "Details: not authorised by polkit: no authentication agent asked for a password "
            "(io.github.padlume.Padlume1.Error.NotAuthorized)"], "the error's details")
        eq(os.path.exists(COMMON), False, COMMON + " after the refusal")
        desktop.ask("press", "Dismiss")
        desktop.wait("the error dismissed", lambda: not labels_starting(desktop, "Could not"))
        eq(desktop.ask("reachable", "push button", "Dismiss"), False,
           "the error bar's Dismiss button in the tree once the error is dismissed")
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
        desktop.screenshot(shots + "empty")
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
        eq(sorted(question["buttons"]), ["Cancel", "Close"], "the answers a screen reader finds")
        desktop.ask("answer", "Cancel")
        desktop.wait("the question gone", lambda: not desktop.ask("dialogs"))
        eq(desktop.ask("entries"), {COLOUR_ENTRY: "#0000FF"}, "the window kept, with its change")
        eq(S.applies(plug.emu, "0000FF"), 0, "requests of the colour never applied")
        stage("the question before closing")
    except Exception:
        print("desktop session's logs:\n" + desktop.logs(), flush=True)
        raise
    finally:
        desktop.close()
    s.no_failed_units()


@test
def desktop_app_on_wayland_lists_applies_and_saves(s):
    """On weston, as GNOME runs GTK apps on Wayland; the metainfo's
    screenshots come from this run."""
    lists_applies_and_saves(s, "wayland", "desktop-")


@test
def desktop_app_on_x11_lists_applies_and_saves(s):
    """On Xvfb."""
    lists_applies_and_saves(s, "x11", "x11-desktop-")


@test
def desktop_app_follows_the_service_as_it_comes_and_goes(s):
    """The service's unit masked when the app starts: the window says so in
    the user's words, with what to do and the bus's own words below; once
    the unit is unmasked, Try Again lists the controller and its profiles.
    Then the service stopped and started while the app is open, and killed
    as a crash would end it: each time the app follows it back on the bus
    (the name watched, the service woken again), and its calls work."""
    with_desktop(s)
    plug = s.plug(0)
    B.stop_service()
    S.sh("systemctl", "mask", B.UNIT)
    desktop = None
    try:
        desktop = D.Desktop("wayland")
        said = desktop.wait("the window saying the service is disabled", lambda: labels_starting(
            desktop, "The lighting service"), 60)
        eq(said, [MASKED], "what the window says of a masked unit")
        details = labels_starting(desktop, "Details: ")
        if len(details) != 1 or "padlume-service.service is masked" not in details[0]:
            raise Failure("the error's details: %r" % details)
        eq(desktop.rows(), [], "the controllers while the service cannot start")
        eq(desktop.ask("enabled", "Try Again"), True, "Try Again on the error")
        S.sh("systemctl", "unmask", B.UNIT)
        desktop.ask("press", "Try Again")
        desktop.wait("the controller listed once the unit is unmasked", lambda: desktop.rows(), 60)
        desktop.wait("the error gone", lambda: not labels_starting(desktop, "The lighting service"))
        desktop.wait("both profiles read", lambda: desktop.ask("labels").count("None saved") == 2)
        eq(desktop.ask("reachable", "push button", "Try Again"), False,
           "Try Again once the service is back")

        for how in (["stop"], ["kill", "--signal=SIGKILL"]):
            S.sh("systemctl", *how, B.UNIT)
            if how == ["stop"]:
                S.sh("systemctl", "start", B.UNIT)
            B.wait_state("active", 60)
            desktop.wait("the controller listed after systemctl %s" % " ".join(how),
                         lambda: desktop.rows(), 60)
        desktop.ask("press", "Show Details")
        facts = desktop.wait("the controller's details", lambda: desktop.ask("dialogs"), 60)[0]
        if "Controller at Port 1-1" not in facts["labels"]:
            raise Failure("the dialog of the controller's details: %r" % facts)
        desktop.ask("answer", "Close")
        L.wait_for("xpad bound after the inspection", lambda: plug.driver() == "xpad", 30)
        eq(labels_starting(desktop, "The lighting service"), [], "an error after the restarts")
    except Exception:
        if desktop is not None:
            print("desktop session's logs:\n" + desktop.logs(), flush=True)
        raise
    finally:
        S.sh("systemctl", "unmask", B.UNIT, check=False)
        if desktop is not None:
            desktop.close()
    # The killed service's unit failed; the rest did not.
    S.sh("systemctl", "reset-failed", B.UNIT, check=False)
    s.no_failed_units()


@test(optional=True)
def desktop_app_fault_rows_one_by_one(s):
    """The rows that the faults once found, each checked on its own and all
    reported, rather than up to the first that fails: for running against
    an older build of the app, to see each row fail without its fix. With
    the service's unit masked at launch: the error said in the user's words
    with the bus's below (4); once the unit is unmasked, Try Again lists
    the controller (1); then nothing of the error bar's Dismiss in the tree
    (2), every node that takes the focus named and the mode chosen through
    an accessible action (3) and the colour shown as #RRGGBB (5)."""
    with_desktop(s)
    s.plug(0)
    B.stop_service()
    S.sh("systemctl", "mask", B.UNIT)
    failed = []

    def row(fault, what, check):
        try:
            check()
            print("row of fault %d (%s): holds" % (fault, what), flush=True)
        except Exception as e:
            failed.append(fault)
            print("row of fault %d (%s): FAILS: %s" % (fault, what, e), flush=True)

    desktop = D.Desktop("wayland")
    try:
        row(4, "the masked unit in the user's words", lambda: desktop.wait(
            "the window saying the service is disabled", lambda: labels_starting(
                desktop, MASKED), 60))
        S.sh("systemctl", "unmask", B.UNIT)
        row(1, "Try Again lists the controller once the unit is unmasked", lambda: (
            desktop.ask("press", "Try Again"),
            desktop.wait("the controller listed", lambda: desktop.rows(), 60)))
        if not desktop.rows():
            # The older app lists the controller only when started again.
            desktop.close()
            desktop = D.Desktop("wayland")
            desktop.wait("the controller listed", lambda: desktop.rows(), 60)
        row(2, "nothing of the hidden error bar in the tree", lambda: eq(
            desktop.ask("reachable", "push button", "Dismiss"), False, "Dismiss with no error"))
        row(3, "every node that takes the focus named", lambda: eq(
            desktop.ask("unnamed_focusables"), [], "unnamed nodes that take the focus"))
        row(5, "the colour shown as #RRGGBB", lambda: eq(
            list(desktop.ask("entries").values()), ["#FF00FF"], "the colour entry"))
        row(3, "the mode chosen through an accessible action", lambda: desktop.ask(
            "choose_mode", "Segments"))
    finally:
        S.sh("systemctl", "unmask", B.UNIT, check=False)
        desktop.close()
    eq(failed, [], "the faults whose rows fail")
