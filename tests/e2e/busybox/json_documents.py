# SPDX-License-Identifier: GPL-3.0-or-later
"""--json: a document of every kind (inspection with a failure, raw reply,
dry runs, help, version, the choice unclear), each checked against the
shipped schema."""

import e2elib as L
from e2elib import eq
from fixture import SECOND
from runner import test


@test
def json_documents_of_every_kind(s):
    emu2, plug2 = s.second(SECOND)
    s.emu.configure([{"match": "00:82", "script": []}])
    failed = "serial query: interrupt IN 0x81: connection timed out"
    doc = L.json_document(s.run("--json", "--timeout", "300ms", code=1, out=None,
                                err=L.error_report(failed)))
    eq(doc["status"], "partial", "inspection status")
    eq([(c["error"], c["firmware"], c["serial"]) for c in doc["controllers"]],
       [(failed, "1.2.3.4", None), (None, "2.0.1.7", "PM0A2E000456")], "inspected controllers")
    s.emu.configure([])
    raw = L.json_document(s.run("raw", "00", "87", "--device", "1", "--json", out=None))
    eq(raw["controllers"][0]["reply"], {"status": 2, "status_name": "success",
                                        "data": "01020304"}, "raw reply")
    for args in (["--dry-run"], ["rgb", "segments", "FF0000", "0000FF", "--dry-run"],
                 ["brightness", "7", "--dry-run"], ["raw", "00", "87", "--dry-run"],
                 ["help", "rgb"], ["--version"]):
        L.json_document(s.run(*args, "--json", out=None))
    several = L.json_document(s.run("rgb", "off", "--json", code=1, out=None, err=None))
    eq((several["status"], several["controllers"]), ("failure", []), "choice unclear")
