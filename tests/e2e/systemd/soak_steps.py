# SPDX-License-Identifier: GPL-3.0-or-later
"""The soak's steps, one function a kind of soak_plan: each takes the
world and its own generator, does what a user, the administrator, the
hardware or the system would do, checks what that one thing answers, and
leaves the model saying what the controllers may show. The invariants are
checked after it, at rest (soak_world)."""

import signal
import time

import buslib as B
import syslib as S
from e2elib import PRODUCT, eq
from fixture import JOURNAL_SECONDS
from soak_callers import bound_for
from soak_world import MISSING_CONTROLLER, Slowed, service_life
from syslib import L, Failure

# A long apply: enough requests, each answered this late, to be cut into.
LONG_LINES = 12
MID_DELAY = 300
SLOW_DELAYS = (150, 300)
NO_REPLY = ("org.freedesktop.DBus.Error.NoReply",)
# The firmware query: a raw vendor command that changes nothing.
RAW_LINE = "raw 00 87 00000000"
# The controller's reset, which the service sends for no one.
RESET_LINE = "raw 00 04 00000000"


def profile(rng, colour):
    """A profile of one to three lines whose last sets COLOUR."""
    lines = []
    for _ in range(rng.randint(0, 2)):
        lines.append(rng.choice(["brightness %d" % rng.randint(0, 255),
                                 "rgb static %06X" % rng.randrange(1 << 24)]))
    lines.append("rgb static %s" % colour)
    return "".join(line + "\n" for line in lines), len(lines)


def long_profile(colour):
    return ("rgb static %s\n" % colour) * LONG_LINES


def expect_answered(result, what):
    """A reply, or an error of the service's own: a call is never left to
    the bus's word that the service went without answering."""
    if result.get("error") in NO_REPLY or str(result.get("error")).startswith("("):
        raise Failure("%s got no answer of the service: %.300r" % (what, result))
    return "reply" in result


def answer_text(result):
    return "reply" if "reply" in result else result.get("error")


# -- controllers ----------------------------------------------------------------

def plug_or_unplug(w, rng):
    slot = rng.choice(w.slots)
    if slot.plugged:
        w.unplug(slot)
    else:
        w.plug(slot)


def replug(w, rng):
    slot = w.some_plugged(rng)
    w.unplug(slot)
    w.plug(slot)


def slow_or_quick(w, rng):
    slot = rng.choice(w.slots)
    slot.set_slow(0 if slot.slow else rng.choice(SLOW_DELAYS))
    w.note("%s answers %s", slot.physical,
           "after %d ms" % slot.slow if slot.slow else "at once")


def driver_unbound(w, rng):
    """xpad unbound from a controller by hand: it had no driver before
    anyone detached it, and nothing may give it one."""
    bound = [slot for slot in w.plugged() if slot.driver() == "xpad" and not slot.owed]
    if not bound:
        w.note("no controller with xpad bound")
        return
    slot = rng.choice(bound)
    with open("/sys/bus/usb/drivers/xpad/unbind", "w") as f:
        f.write(slot.physical + ":1.0")
    L.wait_for("xpad unbound from " + slot.physical, lambda: slot.driver() is None, 30)
    slot.driverless = True
    w.note("xpad unbound from %s", slot.physical)


# -- the service's calls --------------------------------------------------------

def apply(w, rng):
    """An Apply: of a profile with a line padlume rejects now and then, or
    with a raw vendor command: the firmware query, which takes an
    administrator (root may, the user at the seat may not), or the reset,
    which the service refuses everyone."""
    caller = w.caller(rng)
    slot = w.slot_for_call(rng)
    colour = w.new_colour(rng, slot)
    text, lines = profile(rng, colour)
    extra = rng.choices(["", "rgb sparkle 12", RAW_LINE, RESET_LINE], [8, 1, 1, 1])[0]
    if extra:
        text = extra + "\n" + text
        lines += 1
    before = slot.emu.state()["requests"]
    raw = {RAW_LINE: " with a raw line", RESET_LINE: " with a reset"}.get(extra, "")
    what = "Apply of %d lines%s at %s" % (lines, raw, slot.physical)
    result = w.call(caller, what, slot.path, B.CONTROLLER, "Apply", "s", [text],
                    bound=bound_for(lines, slot.slow))
    w.note("%s: %s", w.calls_note(caller, what), answer_text(result))
    if "reply" in result and slot.plugged:
        # Whatever was expected, the controller now shows it; the opening
        # took over what a killed command line left off.
        slot.shows = {(colour,)}
        slot.owed = False
    if not slot.plugged:
        B.expect_error(result, MISSING_CONTROLLER, what)
        return
    if extra == RAW_LINE and caller is w.user:
        B.expect_error(result, B.REFUSED, what)
    elif extra == "rgb sparkle 12":
        B.expect_error(result, B.ERROR + "InvalidProfile", what)
    elif extra == RESET_LINE:
        # The user's may be refused by polkit before the line is looked at.
        B.expect_error(result, (B.ERROR + "InvalidProfile",)
                       + (B.REFUSED if caller is w.user else ()), what)
    else:
        eq(len(B.reply(result, what)[0]), lines, "lines of " + what)
        return
    eq(slot.emu.state()["requests"], before, "requests at %s after %s" % (slot.physical, what))


def dry_run(w, rng):
    caller = w.caller(rng)
    slot = w.some_plugged(rng)
    text, lines = profile(rng, w.new_colour(rng, slot))
    before = slot.emu.state()["requests"]
    what = "DryRun of %d lines at %s" % (lines, slot.physical)
    result = w.call(caller, what, slot.path, B.CONTROLLER, "DryRun", "s", [text])
    w.note("%s: %s", w.calls_note(caller, what), answer_text(result))
    got, frames = B.reply(result, what)
    eq((len(got), len(frames)), (lines, lines), "lines and frames of " + what)
    eq(slot.emu.state()["requests"], before, "requests at %s after %s" % (slot.physical, what))


def inspect(w, rng):
    caller = w.caller(rng)
    slot = w.slot_for_call(rng)
    what = "Inspect of %s" % slot.physical
    result = w.call(caller, what, slot.path, B.CONTROLLER, "Inspect",
                    bound=bound_for(5, slot.slow))
    w.note("%s: %s", w.calls_note(caller, what), answer_text(result))
    if not slot.plugged:
        B.expect_error(result, MISSING_CONTROLLER, what)
        return
    eq(B.reply(result, what)[0], {"Firmware": "1.2.3.4", "Serial": slot.serial,
                                  "Name": PRODUCT, "Profile": 1}, "facts of " + what)
    slot.owed = False


def set_profile(w, rng):
    caller = w.caller(rng)
    port = rng.choice(["", "1-1", "1-2"])
    colour = "%06X" % rng.randrange(1 << 24)
    text = "# soak\nrgb static %s\n" % colour
    wrong = rng.random() < 0.15
    if wrong:
        text += "rgb sparkle 12\n"
    what = "SetProfile of %s" % (port or "the common profile")
    result = w.call(caller, what, B.ROOT, B.MANAGER, "SetProfile", "ss", [port, text])
    w.note("%s: %s", w.calls_note(caller, what), answer_text(result))
    if caller is w.user:
        B.expect_error(result, B.REFUSED, what)
    elif wrong:
        B.expect_error(result, B.ERROR + "InvalidProfile", what)
    else:
        B.reply(result, what)
        w.profiles[w.profile_name(port)] = text


def remove_profile(w, rng):
    caller = w.caller(rng)
    held = sorted(w.profiles)
    if held and rng.random() < 0.7:
        name = rng.choice(held)
        port = "" if name == "profile" else name[:-len(".profile")]
    else:
        port = rng.choice(["", "1-1", "1-2"])
    what = "RemoveProfile of %s" % (port or "the common profile")
    result = w.call(caller, what, B.ROOT, B.MANAGER, "RemoveProfile", "s", [port])
    w.note("%s: %s", w.calls_note(caller, what), answer_text(result))
    if caller is w.user:
        B.expect_error(result, B.REFUSED, what)
    elif w.profile_name(port) in w.profiles:
        B.reply(result, what)
        del w.profiles[w.profile_name(port)]
    else:
        B.expect_error(result, B.ERROR + "NoSuchProfile", what)


def served_meanwhile(w, rng):
    """A long Apply on a slow controller, and meanwhile the listing and the
    other controller's Apply: each answered while the controller still has
    requests of the long one to come (its own record says so)."""
    slot = w.some_plugged(rng)
    others = [o for o in w.plugged() if o is not slot]
    caller = w.caller(rng)
    colour = w.new_colour(rng, slot)
    what = "Apply of %d lines at %s" % (LONG_LINES, slot.physical)
    all_sent = slot.requests_of(colour) + LONG_LINES
    late = []
    with Slowed(slot, MID_DELAY):
        long = w.begin_call(caller, what, slot.path, B.CONTROLLER, "Apply", "s",
                            [long_profile(colour)], bound=bound_for(LONG_LINES, MID_DELAY))
        w.wait_requests(slot, colour, 2, what)
        w.objects()
        if slot.requests_of(colour) >= all_sent:
            late.append("GetManagedObjects")
        for other in others:
            other_colour = w.new_colour(rng, other)
            other_what = "Apply at %s" % other.physical
            result = w.call(w.root if caller is w.user else w.user, other_what, other.path,
                            B.CONTROLLER, "Apply", "s", ["rgb static %s\n" % other_colour],
                            bound=bound_for(1, other.slow))
            if slot.requests_of(colour) >= all_sent:
                late.append("the " + other_what)
            B.reply(result, other_what)
            other.shows = {(other_colour,)}
            other.owed = False
        result = long.wait()
    w.note("%s, with %s meanwhile: %s", w.calls_note(caller, what),
           " and ".join(["GetManagedObjects"] + ["the Apply at " + o.physical for o in others]),
           answer_text(result))
    eq(len(B.reply(result, what)[0]), LONG_LINES, "lines of " + what)
    slot.shows = {(colour,)}
    slot.owed = False
    if late:
        raise Failure("%s answered only once the controller at %s had received every request "
                      "of the %s: its work held the service"
                      % (" and ".join(late), slot.physical, what))


def client_killed(w, rng):
    """A client killed during its long Apply; the next call on that
    controller is served once the work in hand is done."""
    slot = w.some_plugged(rng)
    caller = w.caller(rng)
    colour = w.new_colour(rng, slot)
    bound = bound_for(LONG_LINES, MID_DELAY)
    with Slowed(slot, MID_DELAY):
        client = caller.start("%s's busctl Apply" % caller.name, [
            "busctl", "--system", "--timeout=%d" % bound, "call", B.NAME, slot.path,
            B.CONTROLLER, "Apply", "s", long_profile(colour)], bound)
        count = rng.randint(1, 4)
        w.wait_requests(slot, colour, count, "the client's Apply")
        client.signal(signal.SIGKILL)
        client.wait()
    # Served after the killed client's work, whatever became of it.
    result = w.call(w.root, "Inspect after the killed client", slot.path, B.CONTROLLER,
                    "Inspect", bound=bound_for(LONG_LINES + 5, MID_DELAY))
    B.reply(result, "Inspect after the killed client")
    slot.shows.add((colour,))
    slot.owed = False
    w.note("%s's client of a %d-line Apply at %s killed after %d requests", caller.name,
           LONG_LINES, slot.physical, count)


# -- the command line -----------------------------------------------------------

def command_line(w, rng):
    caller = w.caller(rng)
    slot = w.slot_for_call(rng)
    colour = w.new_colour(rng, slot)
    form = rng.choice(["rgb", "apply", "inspect"])
    lines = 1
    if form == "rgb":
        args = ["--usb-path", slot.physical, "rgb", "static", colour]
    elif form == "apply":
        text, lines = profile(rng, colour)
        args = ["apply", "--usb-path", slot.physical, w.profile_file(text)]
    else:
        args = ["--usb-path", slot.physical]
        lines = 5
    r = w.start_padlume(caller, args, bound_for(lines, slot.slow)).wait()
    w.note("%s's padlume %s: status %s", caller.name, " ".join(args), r["code"])
    if not slot.plugged:
        eq(r["code"], 1, "status of padlume %s with nothing at %s\n%s" % (
            " ".join(args), slot.physical, r["err"]))
        return
    eq(r["code"], 0, "status of padlume %s\n%s" % (" ".join(args), r["err"]))
    # A run of the command line gives back what a killed one left.
    slot.owed = False
    if form != "inspect":
        slot.shows = {(colour,)}


def interrupted_run(w, rng, sig):
    slot = w.some_plugged(rng)
    caller = w.caller(rng)
    colour = w.new_colour(rng, slot)
    args = ["apply", "--usb-path", slot.physical, w.profile_file(long_profile(colour))]
    with Slowed(slot, MID_DELAY):
        run = w.start_padlume(caller, args, bound_for(LONG_LINES, MID_DELAY))
        count = rng.randint(1, 4)
        w.wait_requests(slot, colour, count, "padlume apply")
        run.signal(sig)
        r = run.wait()
    name = signal.Signals(sig).name
    w.note("%s's padlume apply of %d lines at %s sent %s after %d requests: status %s",
           caller.name, LONG_LINES, slot.physical, name, count, r["code"])
    slot.shows.add((colour,))
    # Killed, it leaves detached what it detached: nothing where there was
    # no driver.
    slot.owed = sig == signal.SIGKILL and not slot.driverless and service_life()
    # Ended by the signal itself, once it has given the controller back.
    eq(r["code"], -sig, "status of padlume apply after %s\n%s" % (name, r["err"]))


def command_line_interrupted(w, rng):
    interrupted_run(w, rng, rng.choice([signal.SIGINT, signal.SIGTERM]))


def command_line_killed(w, rng):
    interrupted_run(w, rng, signal.SIGKILL)


# -- the service's life ---------------------------------------------------------

def running_service(w):
    """The service running (activated by a call if it was not); its pid."""
    w.call(w.root, "Version", B.ROOT, "org.freedesktop.DBus.Properties", "Get", "ss",
           [B.MANAGER, "Version"])
    L.wait_for("%s active" % B.UNIT, lambda: B.state() == "active", 60, 0.1)
    return B.main_pid()


def stopped_service(w, what):
    """systemctl stop, and systemd's word on how the service ended: a call
    waiting at the stop may start it again at once, and a new start clears
    the unit's result."""
    mark = S.Journal()
    S.sh("systemctl", "stop", B.UNIT, timeout=180)
    ended = L.wait_for("systemd's word on how %s ended" % B.UNIT, lambda: [
        line for line in mark.unit(B.UNIT)
        if "Deactivated successfully" in line or "Failed with result" in line], 60, 0.2)
    if "Deactivated successfully" not in ended[0]:
        raise Failure("%s: the service did not end well at systemctl stop: %s"
                      % (what, "; ".join(mark.unit(B.UNIT))))


def mid_apply(w, rng, cut, via=None):
    """A long Apply (or padlume apply, VIA "command line") at a slow
    controller, cut into by CUT(slot) after a few requests; returns the
    slot, the colour and the call's answer (or the run's result)."""
    slot = w.some_plugged(rng)
    caller = w.caller(rng)
    colour = w.new_colour(rng, slot)
    bound = bound_for(LONG_LINES, MID_DELAY)
    with Slowed(slot, MID_DELAY):
        if via == "command line":
            what = "padlume apply of %d lines at %s" % (LONG_LINES, slot.physical)
            work = w.start_padlume(caller, ["apply", "--usb-path", slot.physical,
                                            w.profile_file(long_profile(colour))], bound)
        else:
            what = "Apply of %d lines at %s" % (LONG_LINES, slot.physical)
            work = w.begin_call(caller, what, slot.path, B.CONTROLLER, "Apply", "s",
                                [long_profile(colour)], bound=bound)
        count = rng.randint(1, 4)
        w.wait_requests(slot, colour, count, what)
        cut(slot)
        result = work.wait()
    w.note("%s: cut after %d requests: %s", w.calls_note(caller, what), count,
           result.get("code", answer_text(result)))
    return slot, colour, result


def service_killed(w, rng):
    def kill(slot):
        S.sh("kill", "-9", str(B.main_pid()))

    slot, colour, result = mid_apply(w, rng, kill)
    w.note("the service killed (kill -9)")
    w.allow_failed(B.UNIT)
    slot.shows.add((colour,))
    if "reply" not in result:
        return
    slot.shows = {(colour,)}


def service_killed_idle(w, rng):
    S.sh("kill", "-9", str(running_service(w)))
    L.wait_for("%s ended" % B.UNIT, lambda: B.state() in ("inactive", "failed"), 60, 0.1)
    w.allow_failed(B.UNIT)
    w.note("the idle service killed (kill -9)")


def service_stopped(w, rng):
    """systemctl stop during a long Apply, with another Apply waiting
    behind it: both answered by the service."""
    queued = {}

    def stop(slot):
        other = w.new_colour(rng, slot)
        queued["colour"] = other
        queued["call"] = w.begin_call(w.root, "Apply waiting at %s" % slot.physical, slot.path,
                                      B.CONTROLLER, "Apply", "s", ["rgb static %s\n" % other],
                                      bound=bound_for(LONG_LINES + 1, MID_DELAY))
        stopped_service(w, "a stop mid-apply")

    slot, colour, result = mid_apply(w, rng, stop)
    waiting = queued["call"].wait()
    w.note("the service stopped; the Apply waiting behind: %s", answer_text(waiting))
    served = expect_answered(result, "the Apply in hand at the stop")
    slot.shows = {(colour,)} if served else slot.shows | {(colour,)}
    if expect_answered(waiting, "the Apply waiting at the stop"):
        slot.shows = {(queued["colour"],)}


def service_stopped_idle(w, rng):
    running_service(w)
    stopped_service(w, "a stop of the idle service")
    w.note("the idle service stopped")


def unplugged_mid_apply(w, rng):
    via = rng.choice(["service", "command line"])
    slot, _, result = mid_apply(w, rng, w.unplug, via)
    if via == "command line":
        eq(result["code"], 1, "status of padlume apply cut by the unplug\n%s" % result["err"])
    elif expect_answered(result, "the Apply cut by the unplug"):
        raise Failure("the Apply cut by the unplug succeeded: %.300r" % result)


def call_at_idle_exit(w, rng):
    """A call about when the idle service exits: answered, by the service
    that was still there or by the one the call starts."""
    running_service(w)
    after = rng.uniform(28.5, 31.5)
    # Quiet on purpose: the idle time counts from the last call.
    time.sleep(after)
    before = B.state()
    result = w.call(w.root, "Version at the idle exit", B.ROOT,
                    "org.freedesktop.DBus.Properties", "Get", "ss", [B.MANAGER, "Version"])
    w.note("a call %.1fs after the last (the service %s before it): %s", after, before,
           answer_text(result))
    B.reply(result, "a call %.1fs after the last" % after)


# -- sleep ----------------------------------------------------------------------

def suspend(w, rng):
    """A real S3: the sleep hook unplugs the controllers and plugs them again
    on waking, so they enumerate anew and the system applies their profiles."""
    plugged = w.plugged()
    mark = S.Journal()
    eq(S.suspend(), "success", "result of systemd-suspend.service")
    L.wait_for("the kernel's word that it went to S3 and back", lambda: S.kernel_slept(mark),
               JOURNAL_SECONDS, 0.2)
    for slot in plugged:
        slot.driverless = slot.owed = False
        colour = w.profile_colour(slot)
        if colour:
            slot.shows = {colour}
    w.note("suspended and resumed (S3) with %s plugged",
           " and ".join(s.physical for s in plugged) or "nothing")


def suspend_stand_in(w, rng):
    """Stand-in: the kernel's freezer test mode, a resume the controllers do
    not notice (the sleep hook left out: the controllers stay attached); the
    resume unit applies the profiles where xpad is bound."""
    S.note_plugged([])
    try:
        eq(S.suspend(stand_in="freezer"), "success", "result of systemd-suspend.service")
    finally:
        S.note_plugged([slot.plug for slot in w.plugged()])
    for slot in w.plugged():
        colour = w.profile_colour(slot)
        if colour and not slot.driverless:
            slot.shows = slot.shows | {colour} if slot.owed else {colour}
    w.note("a resume the controllers did not notice (the freezer stand-in)")


STEPS = {f.__name__: f for f in (
    plug_or_unplug, replug, slow_or_quick, driver_unbound, apply, dry_run, inspect, set_profile,
    remove_profile, served_meanwhile, client_killed, command_line, command_line_interrupted,
    command_line_killed, service_killed, service_killed_idle, service_stopped,
    service_stopped_idle, unplugged_mid_apply, call_at_idle_exit, suspend, suspend_stand_in)}
