# SPDX-License-Identifier: GPL-3.0-or-later
"""The soak's world: two controller ports (1-1 and 1-2, an emulator each,
plugged and unplugged as the steps say), the system's profiles, the
service, and two callers (root, and a user in an active login session);
the model of what each controller may show and hold; and the invariants,
checked against it at rest (the callers and their bounds are in
soak_callers).

At rest: every process a step started has ended (each within its bound),
udev has handled every event and systemd's job queue is empty
(syslib.settle, 60 s), and the service's unit is not starting or
stopping (60 s). Then, in this order:

- drivers: every plugged controller has xpad bound (waited up to 30 s),
  but one that had no driver before anyone detached it, which has none,
  and one that a killed command line left detached, which gets its
  driver back at the next opening of it (a run of the command line, a
  call of the service that reaches it) or the next start or end of the
  service;
- units: no failed unit but the ones the step made fail on purpose;
- lighting: each plugged controller shows what the last successful change
  set (after an interrupted change: that, or what the interrupted change
  would have set); the model then takes what it shows;
- frames: no malformed frame reached a controller;
- profiles: /etc/padlume holds what the successful SetProfile and
  RemoveProfile calls left;
- the service answers GetManagedObjects (activated again if it is not
  running: that activation gives back what a killed command line left),
  and its objects are the plugged controllers with the drivers they have
  (waited up to 30 s: it learns of a plug from udev as the rest of the
  system does)."""

import os

import buslib as B
import syslib as S
from e2elib import eq
from fixture import SECOND
from soak_callers import QUICK_BOUND, InFlight, Root, User
from syslib import L, Failure

SETTLED_STATES = ("active", "inactive", "failed")
SERIALS = ("PM0A2E000123", SECOND["serial"])
WORK = "/tmp/e2e-soak"
MISSING_CONTROLLER = ("org.freedesktop.DBus.Error.UnknownObject", B.ERROR + "NoSuchController")


def service_life():
    """What changes whenever the service starts or ends: either gives back
    the drivers that the records in /run/padlume say a killed run left off
    (as the service starts, and in its unit's ExecStopPost=)."""
    times = S.show(B.UNIT, "ExecMainStartTimestampMonotonic", "InactiveEnterTimestampMonotonic")
    return (times["ExecMainStartTimestampMonotonic"], times["InactiveEnterTimestampMonotonic"])


def lighting_text(shown):
    return "nothing" if shown is None else "/".join(shown)


class Slot:
    """One port with its emulator, plugged or not."""

    def __init__(self, s, index):
        self.index = index
        self.physical = "1-%d" % (index + 1)
        self.path = B.controller_path(self.physical)
        self.serial = SERIALS[index]
        self.plug = L.Plug(s.emulator(index), index)
        s.plugs.append(self.plug)
        self.emu = self.plug.emu
        self.plugged = False
        # Milliseconds before the controller answers each request.
        self.slow = 0
        # What the controller may show: colour tuples, None for nothing set.
        self.shows = {None}
        # It had no driver before anyone detached it.
        self.driverless = False
        # A killed command line left it detached: False, or the service's
        # life (service_life) at the kill.
        self.owed = False

    def rules(self, delay):
        return [{"match": "*", "script": ["delay:%d" % delay, "reply"]}] if delay else []

    def set_slow(self, delay):
        self.slow = delay
        self.emu.configure(self.rules(delay))

    def lighting(self):
        colours = S.colours(self.emu)
        return tuple(colours) if colours else None

    def requests_of(self, colour):
        return S.applies(self.emu, colour)

    def driver(self):
        return self.plug.driver()


class Slowed:
    """A slot made slow for the length of a step (at least DELAY ms a
    request), so that a long apply is long enough to be cut into; its own
    slowness after."""

    def __init__(self, slot, delay):
        self.slot, self.delay = slot, delay

    def __enter__(self):
        self.slot.emu.configure(self.slot.rules(max(self.delay, self.slot.slow)))
        return self.slot

    def __exit__(self, *exc):
        self.slot.emu.configure(self.slot.rules(self.slot.slow))


class World:
    def __init__(self, s):
        self.s = s
        os.makedirs(WORK, exist_ok=True)
        os.chmod(WORK, 0o755)
        self.slots = [Slot(s, 0), Slot(s, 1)]
        self.root = Root()
        self.session = B.Session()
        facts = self.session.ask("facts")
        eq({k: facts.get(k) for k in ("Active", "Seat")}, {"Active": "yes", "Seat": "seat0"},
           "the soak's login session as logind reports it (%s)" % facts)
        self.user = User(self.session)
        self.profiles = {}
        self.allowed_failed = set()
        self.malformed = []
        self.notes = []
        S.install_sleep_hook()
        S.note_plugged([])

    def close(self):
        self.session.close()

    # -- what a step says about itself -----------------------------------------

    def note(self, text, *args):
        self.notes.append(text % args if args else text)

    def take_notes(self):
        notes, self.notes = self.notes, []
        return "; ".join(notes)

    @staticmethod
    def calls_note(caller, what):
        return "%s's %s" % (caller.name, what)

    def allow_failed(self, unit):
        self.allowed_failed.add(unit)

    # -- controllers -----------------------------------------------------------

    def plugged(self):
        return [slot for slot in self.slots if slot.plugged]

    def plug(self, slot):
        slot.plug.attach(hold=False, timeout=60)
        slot.plugged = True
        slot.driverless = slot.owed = False
        colour = self.profile_colour(slot)
        if colour:
            # The system's apply sets it once the plug is handled.
            slot.shows = {colour}
        S.note_plugged([p.plug for p in self.plugged()])
        self.note("plugged %s%s", slot.physical,
                  " (its profile sets %s)" % lighting_text(colour) if colour else "")
        # The plug handled, as a user who plugs in and then acts sees it: the
        # system's apply done, and the running service listing it.
        S.settle()
        if B.state() == "active":
            L.wait_for("the service's object of " + slot.physical,
                       lambda: slot.physical in self.objects(), 30, 0.1)

    def unplug(self, slot):
        slot.plug.detach()
        slot.plugged = False
        # A controller loses its lighting without power; its record starts
        # afresh, what was malformed in it kept for the check.
        self.malformed += [(slot.physical, m) for m in slot.emu.state()["malformed"]]
        slot.emu.reset(lighting=True)
        slot.emu.configure(slot.rules(slot.slow))
        slot.shows = {None}
        slot.driverless = slot.owed = False
        S.note_plugged([p.plug for p in self.plugged()])
        self.note("unplugged %s", slot.physical)
        S.settle()

    def some_plugged(self, rng):
        """A plugged controller, one plugged first when none is."""
        if not self.plugged():
            self.plug(rng.choice(self.slots))
        return rng.choice(self.plugged())

    def slot_for_call(self, rng):
        """Mostly a plugged controller; now and then one that is not."""
        unplugged = [slot for slot in self.slots if not slot.plugged]
        if unplugged and rng.random() < 0.15:
            return rng.choice(unplugged)
        return self.some_plugged(rng)

    def caller(self, rng):
        return self.user if rng.random() < 0.4 else self.root

    def new_colour(self, rng, *slots):
        """A colour that none of SLOTS may show already, so that a change
        that did not happen shows."""
        taken = {c for slot in slots for shown in slot.shows if shown for c in shown}
        while True:
            colour = "%06X" % rng.randrange(1 << 24)
            if colour not in taken:
                return colour

    # -- profiles --------------------------------------------------------------

    @staticmethod
    def profile_name(port):
        return port + ".profile" if port else "profile"

    def profile_colour(self, slot):
        """What the system's apply sets at SLOT's plug: its port's profile,
        else the common one."""
        text = self.profiles.get(self.profile_name(slot.physical), self.profiles.get("profile"))
        if text is None:
            return None
        colours = [line.split()[2] for line in text.splitlines()
                   if line.startswith("rgb static ")]
        return (colours[-1].lstrip("#").upper(),) if colours else None

    @staticmethod
    def profiles_on_disk():
        if not os.path.isdir(S.PROFILES):
            return {}
        found = {}
        for name in sorted(os.listdir(S.PROFILES)):
            with open(os.path.join(S.PROFILES, name)) as f:
                found[name] = f.read()
        return found

    # -- calls and runs --------------------------------------------------------

    def call(self, caller, what, *call, bound=QUICK_BOUND):
        return InFlight(caller, "%s's %s" % (caller.name, what), bound, *call).wait()

    def begin_call(self, caller, what, *call, bound=QUICK_BOUND):
        return InFlight(caller, "%s's %s" % (caller.name, what), bound, *call)

    def start_padlume(self, caller, args, bound=QUICK_BOUND):
        return caller.start("%s's padlume %s" % (caller.name, " ".join(args)),
                            [S.PADLUME, *args], bound)

    def profile_file(self, text):
        path = os.path.join(WORK, "profile")
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o644)
        return path

    def wait_requests(self, slot, colour, count, what):
        """Until SLOT has received COUNT more static requests of COLOUR."""
        target = slot.requests_of(colour) + count
        L.wait_for("%s under way at %s (%d requests of %s)" % (what, slot.physical, count,
                                                               colour),
                   lambda: slot.requests_of(colour) >= target, 90, 0.05)

    # -- rest and the invariants -----------------------------------------------

    def at_rest(self):
        S.settle()
        if B.state() not in SETTLED_STATES:
            L.wait_for("%s neither starting nor stopping" % B.UNIT,
                       lambda: B.state() in SETTLED_STATES, 60, 0.1)
            # What its start or stop set going.
            S.settle()

    def check(self):
        """The invariants at rest; a list of what broke, each with the state
        put right afterwards so that the next step starts from a known one."""
        problems = []
        checks = [self.at_rest, self.check_drivers, self.check_units, self.check_lighting,
                  self.check_frames, self.check_profiles, self.check_service]
        for check in checks:
            try:
                check()
            except Failure as e:
                problems.append(str(e))
        self.allowed_failed = set()
        if problems:
            self.put_right()
        return problems

    def check_drivers(self):
        problems = []
        life = service_life()
        for slot in self.plugged():
            if slot.owed and slot.owed != life:
                slot.owed = False
                self.note("the service started or ended since the killed run: xpad due back "
                          "at %s", slot.physical)
        for slot in self.plugged():
            if slot.driverless and slot.driver() is not None:
                problems.append("%s had no driver before anyone detached it, and now has %s"
                                % (slot.physical, slot.driver()))
        self.wait_drivers([slot for slot in self.plugged()
                           if not slot.driverless and not slot.owed], "at rest", problems)

    @staticmethod
    def wait_drivers(slots, when, problems=()):
        problems = list(problems)
        for slot in slots:
            try:
                L.wait_for("xpad bound to %s %s" % (slot.physical, when),
                           lambda: slot.driver() == "xpad", 30, 0.1)
            except Failure as e:
                problems.append("%s (its driver: %s)" % (e, slot.driver()))
        if problems:
            raise Failure("drivers: " + "; ".join(problems))

    def check_units(self):
        failed = [u for u in S.failed_units() if u not in self.allowed_failed]
        if failed:
            logs = []
            for unit in failed:
                r = S.sh("journalctl", "-u", unit, "-n", "8", "-o", "cat", "--no-pager",
                         check=False)
                logs.append("%s:\n  %s" % (unit, r.stdout.strip().replace("\n", "\n  ")))
            raise Failure("failed units: %s\n%s" % (" ".join(failed), "\n".join(logs)))

    def check_lighting(self):
        problems = []
        for slot in self.plugged():
            shown = slot.lighting()
            if shown not in slot.shows:
                problems.append("%s shows %s, where the last change set %s" % (
                    slot.physical, lighting_text(shown),
                    " or ".join(sorted(lighting_text(c) for c in slot.shows))))
            slot.shows = {shown}
        if problems:
            raise Failure("lighting: " + "; ".join(problems))

    def check_frames(self):
        malformed = self.malformed + [(slot.physical, m) for slot in self.slots
                                      for m in slot.emu.state()["malformed"]]
        self.malformed = []
        if malformed:
            raise Failure("malformed frames at the controllers: %r" % malformed[:5])

    def check_profiles(self):
        eq(self.profiles_on_disk(), self.profiles, "profiles in " + S.PROFILES)

    def objects(self):
        result = self.call(self.root, "GetManagedObjects", B.ROOT, B.OBJECT_MANAGER,
                           "GetManagedObjects")
        if "reply" not in result:
            raise Failure("the service did not answer GetManagedObjects: %.300r" % result)
        return {ifaces[B.CONTROLLER]["UsbPath"]: ifaces[B.CONTROLLER]["Driver"]
                for ifaces in result["reply"][0].values() if B.CONTROLLER in ifaces}

    def expected_objects(self):
        """The plugged controllers with the drivers they have (whether those
        are right is the drivers' check)."""
        return {slot.physical: slot.driver() or "" for slot in self.plugged()}

    def check_service(self):
        before = B.state()
        seen = self.objects()
        if before != "active":
            # Activated by that call: it gives back what a killed run left.
            owed = [slot for slot in self.plugged() if slot.owed]
            for slot in owed:
                slot.owed = False
            self.note("the service activated again")
            self.wait_drivers(owed, "once the service was activated again")
        if seen == self.expected_objects():
            return
        try:
            L.wait_for("the service's objects to show the plugged controllers",
                       self.objects_as_expected, 30, 0.2)
        except Failure:
            eq(self.objects(), self.expected_objects(),
               "the service's controllers and their drivers")

    def objects_as_expected(self):
        return self.objects() == self.expected_objects()

    def put_right(self):
        """After a broken invariant: the drivers the model expects bound, no
        failed unit, and the model taking what is there. A driver that a
        killed command line owes stays owed: its giving back is checked
        later."""
        for slot in self.plugged():
            try:
                if slot.driverless:
                    slot.driverless = slot.driver() is None
                elif not slot.owed and slot.driver() is None:
                    L.bind_xpad(slot.physical)
                slot.shows = {slot.lighting()}
            except Failure as e:
                print("soak: could not put %s right: %s" % (slot.physical, e), flush=True)
        try:
            self.objects()
        except Failure as e:
            # A service that does not answer is ended, so that the next call
            # starts one afresh.
            print("soak: ending the service, which does not answer: %s" % e, flush=True)
            S.sh("systemctl", "kill", "-s", "KILL", B.UNIT, check=False)
            L.wait_for("%s ended" % B.UNIT, lambda: B.state() in ("inactive", "failed"), 60)
        S.reset_failed()
        self.profiles = self.profiles_on_disk()
