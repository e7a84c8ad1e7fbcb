# SPDX-License-Identifier: GPL-3.0-or-later
"""Helpers for the suite on the systemd guest, run inside it: the package
installed with apt, profiles in /etc/padlume, waits on udev's queue and
systemd's jobs, the units' journal, the emulators' records of what was
applied, suspend and resume, and boots that carry a test over to the next
one. Controllers, USB/IP and padlume runs come from tests/e2e/e2elib.py."""

import fnmatch
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import e2elib as L  # noqa: E402
from e2elib import Failure  # noqa: E402

EXCHANGE = "/run/e2e"
PROFILES = "/etc/padlume"
# What the early boot units (which run before the exchange disk is mounted)
# and the sleep hook read: a copy of the repository's parts on the guest's
# own root.
ROOT_COPY = "/var/lib/e2e"
PLUG_LIST = os.path.join(L.WORK, "plugged")
# Debian 12's systemd-sleep (252) runs the hooks of /usr/lib/systemd/system-sleep
# only; /etc/systemd/system-sleep is read from systemd 256 on.
SLEEP_HOOK = "/usr/lib/systemd/system-sleep/e2e-replug"
UNITS = os.path.join(HERE, "units")
PADLUME = "/usr/bin/padlume"


def sh(*cmd, check=True, timeout=120, env=None):
    r = subprocess.run(list(cmd), capture_output=True, text=True, timeout=timeout, env=env)
    if check and r.returncode != 0:
        raise Failure("%s exited with %d\n%s%s"
                      % (" ".join(cmd), r.returncode, r.stdout, r.stderr))
    return r


# -- the package --------------------------------------------------------------

def install_package(deb):
    """apt-get install ./padlume_*.deb, as a user installs a downloaded
    package: the maintainer scripts run against the live udev and systemd."""
    env = dict(L.padlume_env(), DEBIAN_FRONTEND="noninteractive")
    r = subprocess.run(["apt-get", "install", "-y", "./" + os.path.basename(deb)],
                       cwd=os.path.dirname(deb), capture_output=True, text=True, timeout=600,
                       env=env)
    if r.returncode != 0:
        raise Failure("apt-get install of %s failed (%d)\n%s%s" % (deb, r.returncode, r.stdout,
                                                                   r.stderr))
    return r.stdout + r.stderr


def apt_get(*args, cwd=None):
    """apt-get -y ARGS as root at a terminal would run it; returns its output."""
    env = dict(L.padlume_env(), DEBIAN_FRONTEND="noninteractive")
    r = subprocess.run(["apt-get", "-y", *args], cwd=cwd, capture_output=True, text=True,
                       timeout=600, env=env)
    if r.returncode != 0:
        raise Failure("apt-get %s failed (%d)\n%s%s" % (" ".join(args), r.returncode, r.stdout,
                                                        r.stderr))
    return r.stdout + r.stderr


def reinstall_package(deb):
    return apt_get("install", "--reinstall", "./" + os.path.basename(deb),
                   cwd=os.path.dirname(deb))


def with_version(deb, version, scratch):
    """A copy of the package that differs only in its Version, as the next
    release's package would arrive: unpacked and built again with dpkg-deb."""
    tree = os.path.join(scratch, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    sh("dpkg-deb", "-R", deb, tree)
    control = os.path.join(tree, "DEBIAN", "control")
    with open(control) as f:
        lines = f.read().splitlines()
    with open(control, "w") as f:
        for line in lines:
            f.write(("Version: " + version if line.startswith("Version: ") else line) + "\n")
    out = os.path.join(scratch, "padlume_%s_amd64.deb" % version)
    sh("dpkg-deb", "-Znone", "--root-owner-group", "-b", tree, out)
    shutil.rmtree(tree)
    return out


def install_packages(debs):
    """apt-get install of several downloaded packages at once, as a user
    installs a package and the one it needs."""
    return apt_get("install", *debs)


def package_state(field="Status", package="padlume"):
    """A field of a package's entry in dpkg's database ("install ok installed"),
    or None once dpkg has forgotten the package (purged) or never knew it."""
    r = sh("dpkg-query", "-W", "-f", "${%s}" % field, package, check=False)
    return (r.stdout.strip() or None) if r.returncode == 0 else None


def unit_files(pattern="padlume*"):
    """The unit files systemd knows by that name, with their state."""
    # It exits with 1 when none matches.
    r = sh("systemctl", "list-unit-files", "--no-legend", "--plain", pattern, check=False)
    return sorted(" ".join(line.split()[:2]) for line in r.stdout.splitlines() if line.strip())


def links_under(top, name):
    """Every path under TOP called NAME (symlinks included)."""
    found = []
    for root, dirs, files in os.walk(top):
        found += [os.path.join(root, n) for n in dirs + files if n == name]
    return sorted(found)


def write_profile(text, name="profile"):
    os.makedirs(PROFILES, exist_ok=True)
    path = os.path.join(PROFILES, name)
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.rename(path + ".tmp", path)
    return path


def remove_profiles():
    if os.path.isdir(PROFILES):
        for name in os.listdir(PROFILES):
            os.unlink(os.path.join(PROFILES, name))


# -- udev and systemd ---------------------------------------------------------

def jobs():
    r = sh("systemctl", "list-jobs", "--no-legend", "--plain")
    return [line for line in r.stdout.splitlines() if line.strip()]


def settle(timeout=60.0):
    """Until udev has processed every event and systemd's job queue is empty
    (the runner is Type=simple, so it holds no job)."""
    sh("udevadm", "settle", "--timeout=%d" % timeout)
    L.wait_for("systemd's job queue to drain (%s)" % "; ".join(jobs()), lambda: not jobs(),
               timeout, 0.05)
    sh("udevadm", "settle", "--timeout=%d" % timeout)


def show(unit, *props):
    r = sh("systemctl", "show", unit, "-p", ",".join(props))
    values = {}
    for line in r.stdout.splitlines():
        key, _, value = line.partition("=")
        values[key] = value
    return values


def failed_units():
    r = sh("systemctl", "--failed", "--no-legend", "--plain")
    return sorted(line.split()[0] for line in r.stdout.splitlines() if line.strip())


def reset_failed():
    sh("systemctl", "reset-failed")


def escaped_path(path):
    return sh("systemd-escape", "--path", path).stdout.strip()


def apply_unit(plug):
    """padlume-apply@.service's instance for the controller's interface 0: the
    escaped sysfs path systemd gives the interface's device unit."""
    return "padlume-apply@%s.service" % escaped_path(
        os.path.realpath(L.interface_dir(plug.physical)))


# -- the journal --------------------------------------------------------------

class Journal:
    """The journal from the moment this mark was made, or (boot=True) of
    the whole current boot."""

    def __init__(self, boot=False):
        self.where = ["-b"]
        if not boot:
            sh("journalctl", "--sync")
            r = sh("journalctl", "-n", "1", "--show-cursor", "--no-pager", "-q")
            self.where = ["--after-cursor", r.stdout.strip().rsplit("cursor: ", 1)[-1]]

    def lines(self, *match):
        """The messages since the mark; MATCH is "-u UNIT" (a glob, as
        journalctl's) or "-k", picked here from the entries: with a match,
        journalctl's --after-cursor skips the first entry that matches when
        the cursor's own entry does not."""
        pick = entry_filter(match)
        return [text for text in (message(e) for e in self.entries() if pick(e)) if text]

    def unit(self, unit):
        return self.lines("-u", unit)

    def entries(self):
        """Every entry with its fields (journalctl's JSON), for a test to
        pick from."""
        sh("journalctl", "--sync")
        r = sh("journalctl", *self.where, "-o", "json", "--no-pager")
        return [json.loads(line) for line in r.stdout.splitlines() if line]

    def applied(self):
        """The lines that say what was applied where."""
        return [line for line in self.lines() if line.startswith("padlume: applied ")]

    def mentioning(self, word):
        return [line for line in self.lines() if word in line]


def message(entry):
    """An entry's message as text (journalctl gives one that is not UTF-8 as
    a list of bytes)."""
    text = entry.get("MESSAGE") or ""
    return bytes(text).decode("utf-8", "replace") if isinstance(text, list) else text


def entry_filter(match):
    """What journalctl's "-u UNIT" or "-k" would show: a unit's own processes'
    entries and systemd's about the unit; the kernel's."""
    if not match:
        return lambda e: True
    if list(match) == ["-k"]:
        return lambda e: e.get("_TRANSPORT") == "kernel"
    if len(match) == 2 and match[0] == "-u":
        pattern = match[1]
        if "." not in pattern and "*" not in pattern:
            pattern += ".service"

        def of_unit(e):
            return any(fnmatch.fnmatchcase(e.get(field) or "", pattern) for field in (
                "_SYSTEMD_UNIT", "UNIT", "OBJECT_SYSTEMD_UNIT", "COREDUMP_UNIT"))
        return of_unit
    raise ValueError("no journal match %r" % (match,))


def applied_line(profile, physical):
    return "padlume: applied %s to the controller at %s" % (profile, physical)


# -- the emulators' records ---------------------------------------------------

def applies(emu, colour):
    """Static lighting requests of one colour ("FF00FF") the controller received."""
    return sum(1 for r in emu.state()["requests"]
               if r["key"] == "0f:02" and r["args"].endswith(colour.lower()))


def colours(emu):
    effect = emu.state()["lighting"]["effects"].get("01:00")
    return effect["colours"] if effect else None


class AdoptedEmulator(L.Emulator):
    """An emulator that an early boot unit started: the suite takes it over
    through its control socket; stopping it stops its unit."""

    def __init__(self, index):
        # No super().__init__(): that would start another emulator process.
        self.index = index
        self.port = 3240 + index
        self.busid = "boot-%d" % index
        self.control_path = os.path.join(L.WORK, "emu%d.sock" % index)
        self.unit = "e2e-early-emulator@%d.service" % index
        self.connect()

    def stop(self):
        try:
            self.sock.close()
        finally:
            sh("systemctl", "stop", self.unit)


# -- plugging -----------------------------------------------------------------

def note_plugged(plugs):
    """What the sleep hook unplugs before a sleep and plugs again after it."""
    os.makedirs(L.WORK, exist_ok=True)
    with open(PLUG_LIST, "w") as f:
        for p in plugs:
            f.write("%d %d %s\n" % (p.vhci_port, p.emu.port, p.emu.busid))


def copy_to_root():
    """The emulator, e2elib and the plug script on the guest's own root, for
    early units and sleep hooks."""
    repo = os.path.join(ROOT_COPY, "repo")
    shutil.rmtree(repo, ignore_errors=True)
    for part in ("tests/e2e", "tools/emulator"):
        shutil.copytree(os.path.join(L.REPO, part), os.path.join(repo, part),
                        ignore=shutil.ignore_patterns("__pycache__"))


def install_sleep_hook():
    copy_to_root()
    os.makedirs(os.path.dirname(SLEEP_HOOK), exist_ok=True)
    shutil.copy(os.path.join(UNITS, "e2e-replug.sh"), SLEEP_HOOK)
    os.chmod(SLEEP_HOOK, 0o755)


def remove_sleep_hook():
    if os.path.exists(SLEEP_HOOK):
        os.unlink(SLEEP_HOOK)


# -- suspend and resume -------------------------------------------------------

def suspend(stand_in=None, alarm=15):
    """systemctl suspend, woken by the RTC alarm; returns once the sleep
    service has finished and udev and systemd are idle again, with the
    sleep's result ("success", or its start job's result). stand_in="freezer"
    is the kernel's test mode that freezes and thaws the tasks without
    sleeping (a stand-in for a resume that no device notices)."""
    settle()
    # The end of the sleep is the journal's record of the start job's result:
    # once done, the sleep service may be unloaded (nothing else refers to it
    # where no resume unit is enabled), and its properties with it.
    mark = Journal()

    of_sleep = entry_filter(("-u", "systemd-suspend.service"))

    def ended():
        for entry in mark.entries():
            if of_sleep(entry) and entry.get("JOB_TYPE") == "start" and entry.get("JOB_RESULT"):
                return entry["JOB_RESULT"]
        return None

    if stand_in:
        with open("/sys/power/pm_test", "w") as f:
            f.write(stand_in)
    try:
        sh("rtcwake", "-m", "no", "-s", str(alarm))
        sh("systemctl", "suspend")
        result = L.wait_for("the sleep to end", ended, alarm + 120, 0.2)
    finally:
        if stand_in:
            with open("/sys/power/pm_test", "w") as f:
                f.write("none")
    settle()
    return "success" if result == "done" else result


# -- boots --------------------------------------------------------------------

def ask_for_reboot():
    """The runner reboots the guest once the suite has ended, and the host
    boots the same overlay again."""
    with open(os.path.join(EXCHANGE, "reboot"), "w"):
        pass


def install_early_plugs(indexes, identities=None):
    """Units that start emulators and attach them before systemd-udevd starts
    on the next boot, so that only the boot-time coldplug sees them."""
    copy_to_root()
    for i in indexes:
        with open(os.path.join(ROOT_COPY, "emu%d-config.json" % i), "w") as f:
            json.dump((identities or {}).get(i, {}), f)
    with open(os.path.join(ROOT_COPY, "early-plugs"), "w") as f:
        for i in indexes:
            f.write("%d %d boot-%d\n" % (i, 3240 + i, i))
    for name in ("e2e-early-emulator@.service", "e2e-early-plug.service"):
        shutil.copy(os.path.join(UNITS, name), "/etc/systemd/system/" + name)
    sh("systemctl", "daemon-reload")
    sh("systemctl", "enable", "e2e-early-plug.service",
       *["e2e-early-emulator@%d.service" % i for i in indexes])


def remove_early_plugs():
    """Disables the early units again, so that a later boot has no controller."""
    with open(os.path.join(ROOT_COPY, "early-plugs")) as f:
        indexes = [int(line.split()[0]) for line in f if line.strip()]
    sh("systemctl", "disable", "e2e-early-plug.service",
       *["e2e-early-emulator@%d.service" % i for i in indexes])
    for name in ("e2e-early-emulator@.service", "e2e-early-plug.service"):
        os.unlink("/etc/systemd/system/" + name)
    sh("systemctl", "daemon-reload")
