#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The suite's hands inside a user's login session: run as the user in a
session that PAM's login stack made (so that logind and polkit see its
processes as the session's), it answers the suite on a Unix socket, one
JSON object a line each way, each request on a connection of its own and
served in a thread of its own, so that several may be in flight.

    session_agent.py SOCKET WORK_DIR

Requests, {"op": NAME, "args": [...]}; answers {"ok": VALUE} or
{"error": TEXT}:
  facts                      the session as logind reports it
  call PATH IFACE METHOD SIGNATURE ARGS TIMEOUT
                             a call to the service through Gio, on a
                             connection of its own (a caller of its own,
                             as another program of the user would be):
                             {"reply": ...} or {"error": NAME, "message": TEXT}
  start ARGV                 a program started in the session; its pid
  wait PID TIMEOUT           its status and output once it has ended, or
                             null while it still runs after TIMEOUT s
WORK_DIR holds the started programs' output."""

import json
import os
import socketserver
import subprocess
import sys
import threading

import busclient

FACTS = ("Active", "Remote", "Seat", "Class", "State")
ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "TERM": "dumb"}


class Agent:
    def __init__(self, work):
        self.work = work
        self.started = {}
        self.lock = threading.Lock()

    def facts(self):
        r = subprocess.run(["loginctl", "show-session", os.environ.get("XDG_SESSION_ID", "")]
                           + ["-p" + p for p in FACTS], capture_output=True, text=True,
                           timeout=60)
        return dict(line.split("=", 1) for line in r.stdout.splitlines() if "=" in line)

    def call(self, path, interface, method, signature, args, timeout):
        bus = busclient.connection()
        try:
            return busclient.call(path, interface, method, signature, args, timeout, bus)
        finally:
            bus.close_sync(None)

    def start(self, argv):
        with self.lock:
            n = len(self.started)
        out = open(os.path.join(self.work, "run%d.out" % n), "w+")
        err = open(os.path.join(self.work, "run%d.err" % n), "w+")
        proc = subprocess.Popen(argv, stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=ENV)
        with self.lock:
            self.started[proc.pid] = (proc, out, err)
        return proc.pid

    def wait(self, pid, timeout):
        with self.lock:
            proc, out, err = self.started[pid]
        try:
            code = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        with self.lock:
            self.started.pop(pid, None)
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read())
            f.close()
        return {"code": code, "out": texts[0], "err": texts[1]}


def serve(socket_path, agent):
    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            try:
                request = json.loads(self.rfile.readline())
                answer = {"ok": getattr(agent, request["op"])(*request.get("args", []))}
            except Exception as e:  # an answer for every request, the agent goes on
                answer = {"error": "%s: %s" % (type(e).__name__, e)}
            self.wfile.write((json.dumps(answer) + "\n").encode())

    class Server(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
        daemon_threads = True

    if os.path.exists(socket_path):
        os.unlink(socket_path)
    with Server(socket_path, Handler) as server:
        server.serve_forever()


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    serve(argv[0], Agent(argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
