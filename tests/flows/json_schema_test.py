#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every JSON document of the tests against the shipped JSON Schema: those
the flows tests produce with scripted controllers (inspection with a failing
controller, list with none, one and several, raw, --all, usage errors), and
those the built program prints for the command lines that need no
controller (the dry run of every command, help, version, usage errors).

    json_schema_test.py SCHEMA PADLUME_BINARY FLOWS_TEST_BINARY
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("SKIP: python3-jsonschema is not installed")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))

LINES = [
    (["--dry-run", "--json"], 0),
    (["info", "--dry-run", "--json", "--usb-path", "1-2"], 0),
    (["rgb", "static", "FF00FF", "--dry-run", "--json"], 0),
    (["rgb", "segments", "FF0000", "0000FF", "--dry-run", "--json"], 0),
    (["rgb", "breathe", "00FF00", "--dry-run", "--json"], 0),
    (["rgb", "breathe", "00FF00", "FF00FF", "--dry-run", "--json", "--all"], 0),
    (["rgb", "spectrum", "--dry-run", "--json"], 0),
    (["rgb", "off", "--dry-run", "--json"], 0),
    (["brightness", "128", "--dry-run", "--json"], 0),
    (["raw", "00", "87", "00000000", "--dry-run", "--json"], 0),
    (["raw", "0f", "04", "--dry-run", "--json"], 0),
    (["--help", "--json"], 0),
    (["help", "list", "--json"], 0),
    (["--version", "--json"], 0),
    (["--json", "--bogus"], 2),
    (["rgb", "--json", "--usb-path", "../1-2"], 2),
    (["--json=yes"], 2),
    (["brightness", "256", "--json"], 2),
    (["apply", os.path.join(HERE, "profile.txt"), "--dry-run", "--json"], 0),
    (["apply", "/nonexistent/profile", "--json"], 2),
    # A wrong line's document names the command and the dry run its words show.
    (["apply", "--dry-run", "/nonexistent/profile", "--json"], 2),
    (["rgb", "static", "zz", "--dry-run", "--json"], 2),
    (["help", "bogus", "--json"], 2),
]


def main(schema_path, binary, flows_test):
    with open(schema_path) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    documents = []
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"}
    for args, code in LINES:
        p = subprocess.run([binary] + args, capture_output=True, env=env, timeout=30)
        if p.returncode != code:
            print("FAIL: padlume %s exited %d, expected %d" % (" ".join(args), p.returncode, code))
            return 1
        documents.append(("padlume " + " ".join(args), p.stdout))
    # list reads the machine's own sysfs: whatever it finds, the document fits.
    p = subprocess.run([binary, "list", "--json"], capture_output=True, env=env, timeout=30)
    documents.append(("padlume list --json", p.stdout))
    with tempfile.TemporaryDirectory() as record:
        subprocess.run([flows_test, "--gtest_filter=JsonTest.*"], check=True,
                       stdout=subprocess.DEVNULL, env=dict(env, PADLUME_JSON_RECORD=record),
                       timeout=120)
        recorded = sorted(glob.glob(os.path.join(record, "*.json")))
        if len(recorded) < 20:
            print("FAIL: the flows tests recorded only %d documents" % len(recorded))
            return 1
        for path in recorded:
            with open(path, "rb") as f:
                documents.append((os.path.basename(path), f.read()))
    failures = 0
    for name, raw in documents:
        try:
            document = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            print("FAIL: %s: not one JSON document in UTF-8: %s" % (name, e))
            failures += 1
            continue
        for error in validator.iter_errors(document):
            print("FAIL: %s: %s at %s" % (name, error.message, list(error.absolute_path)))
            failures += 1
    print("%d documents validated, %d failures" % (len(documents), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
