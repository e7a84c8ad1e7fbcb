# SPDX-License-Identifier: GPL-3.0-or-later
"""The desktop app's launch, timed from just before the process is spawned
to its debug line that the frame first showing a listed controller has been
painted, on an X server and on a Wayland compositor. Runs inside the fresh
session bus that run.sh gives it, with DISPLAY, WAYLAND_SOCKET_NAME (the
compositor's socket in XDG_RUNTIME_DIR), the system bus's address and an
empty cache folder. Two first launches are reported apart: the user's first
(GTK_A11Y=none), which fills the cache folder, and the session's first with
accessibility, which starts the accessibility bus. Then the warm launches
take turns, on each display, with the accessibility bus in play (GTK finds
it through the session bus) and without it (GTK_A11Y=none), so that a
machine getting faster or slower affects all alike. The figure is each warm
median's ratio to the floor's, launched the same way on the same display.
    bench.py APP FLOOR [--runs N] [--report FILE]"""
import argparse
import os
import selectors
import signal
import statistics
import subprocess
import sys
import time

# What each launched program writes once its frame is painted, and the name
# it owns on the session bus while it runs.
APP = (": the window shows 1 controller(s)", "io.github.padlume.Padlume")
FLOOR = ("painted", "io.github.padlume.Padlume.LaunchFloor")
GOAL_MS = 500.0
GOAL_RATIO = 1.1
TIMEOUT = 30.0
DISPLAYS = ("wayland", "x11")


class Failure(Exception):
    pass


def name_has_owner(name):
    out = subprocess.run(
        ["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
        capture_output=True, text=True, check=True).stdout
    return out.split()[-1] == "true"


def wait_until_released(name):
    """A new instance that found the last one's name still owned would hand
    its activation to it and exit: wait for the bus to drop the name."""
    deadline = time.monotonic() + 5
    while name_has_owner(name):
        if time.monotonic() > deadline:
            raise Failure("the name %s is still owned after its program exited" % name)
        time.sleep(0.01)


def cpu_ms(pid):
    """The CPU time a process has used, all its threads, user and system."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def stop(app):
    if app.poll() is None:
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(5)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()


def launch(binary, kind, accessible, display="x11"):
    """One launch: the milliseconds to the painted frame, the CPU time the
    program had used by then, and what else it wrote; then it is closed."""
    shown_line, name = kind
    env = dict(os.environ, G_MESSAGES_DEBUG="padlume-desktop")
    if display == "wayland":
        env.update(GDK_BACKEND="wayland", WAYLAND_DISPLAY=os.environ["WAYLAND_SOCKET_NAME"])
        env.pop("DISPLAY", None)
    else:
        env["GDK_BACKEND"] = "x11"
    if not accessible:
        env["GTK_A11Y"] = "none"
    start = time.monotonic()
    # GLib's writer sends debug lines to stdout and warnings to stderr: one
    # pipe for both.
    app = subprocess.Popen([binary], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, env=env)
    try:
        seen = b""
        with selectors.DefaultSelector() as sel:
            sel.register(app.stdout, selectors.EVENT_READ)
            while True:
                left = start + TIMEOUT - time.monotonic()
                if left <= 0 or not sel.select(left):
                    raise Failure("%s: nothing painted after %.0f s; it wrote:\n%s"
                                  % (binary, TIMEOUT, seen.decode(errors="replace")))
                chunk = os.read(app.stdout.fileno(), 65536)
                if not chunk:
                    app.wait()
                    raise Failure("%s exited (%d) before its frame was painted; it wrote:\n%s"
                                  % (binary, app.returncode, seen.decode(errors="replace")))
                seen += chunk
                if shown_line.encode() in seen:
                    shown = time.monotonic()
                    cpu = cpu_ms(app.pid)
                    break
        others = [line for line in seen.decode(errors="replace").splitlines()
                  if shown_line not in line and "-DEBUG: " not in line]
        return (shown - start) * 1000, cpu, others
    finally:
        stop(app)
        app.stdout.close()
        wait_until_released(name)


def verdict(held):
    return "holds" if held else "missed"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("app")
    p.add_argument("floor")
    p.add_argument("--runs", type=int, default=21)
    p.add_argument("--report", help="the file for the figures (the session's services "
                   "write to stdout too)")
    args = p.parse_args()
    if args.runs < 1:
        raise SystemExit("bench: --runs wants at least 1")
    programs = {"app": (args.app, APP), "floor": (args.floor, FLOOR)}
    kinds = [(program, accessible, display) for display in DISPLAYS for program in programs
             for accessible in (True, False)]

    if args.report:
        sys.stdout = open(args.report, "w")
    load_before = os.getloadavg()[0]
    try:
        if name_has_owner("org.a11y.Bus"):
            raise Failure("the accessibility bus is already running in this fresh session")
        # The session's cache folder is empty: the first launch fills it
        # (Mesa's shader cache, for GTK's GL renderer).
        first, first_cpu, warnings = launch(*programs["app"], accessible=False)
        if name_has_owner("org.a11y.Bus"):
            raise Failure("a launch with GTK_A11Y=none started the accessibility bus")
        starting, starting_cpu, more = launch(*programs["app"], accessible=True)
        warnings += more
        if not name_has_owner("org.a11y.Bus"):
            raise Failure("a launch with accessibility did not start the accessibility bus")
        times = {kind: [] for kind in kinds}
        cpu = {kind: [] for kind in kinds}
        for _ in range(args.runs):
            for program, accessible, display in kinds:
                ms, used, more = launch(*programs[program], accessible=accessible,
                                        display=display)
                times[program, accessible, display].append(ms)
                cpu[program, accessible, display].append(used)
                warnings += more
    except Failure as e:
        print("bench: %s" % e, file=sys.stderr)
        return 1

    med = {kind: statistics.median(v) for kind, v in times.items()}
    cpu_med = {kind: statistics.median(v) for kind, v in cpu.items()}
    print("bench: padlume-desktop with the service on a private bus (1 scripted controller), "
          "from just before the process is spawned to its line that the frame first showing "
          "the controller is painted, and the CPU time it had used by then (all threads); then "
          "closed with SIGTERM. The floor is a libadwaita window showing one row from the "
          "start, without the service, launched the same way. Displays: weston's headless "
          "backend (pixman) for Wayland, Xvfb for X11. %d warm launches of each kind, taking "
          "turns; %d cores, load average %.1f before and %.1f after; renderer %s"
          % (args.runs, os.cpu_count(), load_before, os.getloadavg()[0],
             os.environ.get("GSK_RENDERER", "GTK's choice")))
    print("| display | launch | median | min | max | floor | ratio | CPU, app / floor | goal "
          "| verdict |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    missed = []
    held = 0
    for display in DISPLAYS:
        for name, accessible in (("warm, with the accessibility bus", True),
                                 ("warm, without it (GTK_A11Y=none)", False)):
            v = times["app", accessible, display]
            floor = med["floor", accessible, display]
            ratio = med["app", accessible, display] / floor
            ok = ratio <= GOAL_RATIO
            held += ok
            if not ok:
                missed.append("%s, %s" % (display, name))
            print("| %s | %s | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.2fx | %.0f / %.0f ms "
                  "| <= %.1fx | %s |" % (
                      display, name, med["app", accessible, display], min(v), max(v), floor,
                      ratio, cpu_med["app", accessible, display],
                      cpu_med["floor", accessible, display], GOAL_RATIO, verdict(ok)))
    for name, ms, used in (("the user's first, the cache folder empty (GTK_A11Y=none)", first,
                            first_cpu),
                           ("the session's first with accessibility, starting its bus",
                            starting, starting_cpu)):
        ok = ms <= GOAL_MS
        held += ok
        if not ok:
            missed.append("x11, " + name)
        print("| x11 | %s | %.1f ms | | | | | %.0f ms | <= %.0f ms | %s |"
              % (name, ms, used, GOAL_MS, verdict(ok)))
    for display in DISPLAYS:
        print("bench: on %s the accessibility bus costs the app %.1f ms a warm launch and the "
              "floor %.1f ms (differences of the medians)" % (
                  display, med["app", True, display] - med["app", False, display],
                  med["floor", True, display] - med["floor", False, display]))
    for line in sorted(set(warnings)):
        print("bench: a launched program also wrote: %s" % line)
    if missed:
        print("bench: %d of %d hold; missed: %s" % (held, held + len(missed), "; ".join(missed)))
    else:
        print("bench: all %d hold" % held)
    return 0


if __name__ == "__main__":
    sys.exit(main())
