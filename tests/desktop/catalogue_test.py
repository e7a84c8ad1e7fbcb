#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The translation template held to printf-style formats: every message
with a printf directive is marked c-format and no fmt pattern is left; a
test catalogue that translates every message (each wrapped in brackets, the
directives turned to their numbered form, as a translator who reorders
writes them) passes msgfmt --check; and the same catalogue with each
c-format message's first directive changed to another type fails it once
for every such message, so that msgfmt checks them all.

    catalogue_test.py POT"""

import re
import shutil
import subprocess
import sys
import tempfile

DIRECTIVE = re.compile(r"%(?:(\d+)\$)?[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z)?([sdiuxXc%])")


def entries(pot):
    """(flags, msgid, msgid_plural) of each message but the header."""
    text = open(pot, encoding="utf-8").read()
    out = []
    for block in text.split("\n\n"):
        flags = ", ".join(line[2:].strip() for line in block.splitlines()
                          if line.startswith("#,"))
        fields = {}
        key = None
        for line in block.splitlines():
            match = re.match(r'^(msgid|msgid_plural|msgctxt) (".*")$', line)
            if match:
                key = match.group(1)
                fields[key] = eval(match.group(2))
            elif line.startswith('"') and key:
                fields[key] += eval(line)
            elif line.startswith("msgstr"):
                key = None
        if fields.get("msgid"):
            out.append((flags, fields["msgid"], fields.get("msgid_plural"), fields.get("msgctxt")))
    return out


def numbered(text):
    count = 0

    def number(match):
        nonlocal count
        if match.group(2) == "%" or match.group(1):
            return match.group(0)
        count += 1
        return "%%%d$%s" % (count, match.group(0)[1:])
    return DIRECTIVE.sub(number, text)


def broken(text):
    def other(match):
        number = "%s$" % match.group(1) if match.group(1) else ""
        return "%" + number + ("d" if match.group(2) == "s" else "s")
    return DIRECTIVE.sub(other, text, count=1)


def quoted(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def catalogue(messages, translate):
    header = ("Project-Id-Version: padlume\\nPO-Revision-Date: 2026-01-01 00:00+0000\\n"
              "Last-Translator: test\\nLanguage-Team: test\\nLanguage: test\\n"
              "MIME-Version: 1.0\\nContent-Type: text/plain; charset=UTF-8\\n"
              "Content-Transfer-Encoding: 8bit\\n")
    lines = ['msgid ""', 'msgstr "%s"' % header, ""]
    for flags, msgid, plural, context in messages:
        if flags:
            lines.append("#, " + flags)
        if context is not None:
            lines.append("msgctxt " + quoted(context))
        lines.append("msgid " + quoted(msgid))
        if plural is not None:
            lines.append("msgid_plural " + quoted(plural))
            lines.append("msgstr[0] " + quoted(translate(msgid, flags)))
            lines.append("msgstr[1] " + quoted(translate(plural, flags)))
        else:
            lines.append("msgstr " + quoted(translate(msgid, flags)))
        lines.append("")
    return "\n".join(lines)


def msgfmt(po_text):
    with tempfile.NamedTemporaryFile("w", suffix=".po", encoding="utf-8") as po:
        po.write(po_text)
        po.flush()
        return subprocess.run(["msgfmt", "--check", "-o", "/dev/null", po.name],
                              capture_output=True, text=True)


def main():
    if shutil.which("msgfmt") is None:
        print("SKIP: msgfmt is not installed (package gettext)")
        return 77
    messages = entries(sys.argv[1])
    failures = []
    formats = 0
    for flags, msgid, _, _ in messages:
        if "{}" in msgid or re.search(r"\{\d*\}", msgid):
            failures.append("an fmt pattern in %r" % msgid)
        has_directive = any(m.group(2) != "%" for m in DIRECTIVE.finditer(msgid))
        if has_directive:
            formats += 1
            if "c-format" not in flags.split(", ") or "no-c-format" in flags:
                failures.append("%r has a printf directive but is not marked c-format" % msgid)
    if formats == 0:
        failures.append("no c-format message in the template")

    def translate(text, flags):
        return "[%s]" % (numbered(text) if "c-format" in flags else text)
    good = msgfmt(catalogue(messages, translate))
    if good.returncode != 0:
        failures.append("msgfmt --check refused the test catalogue:\n" + good.stderr)

    def wrong(text, flags):
        return "[%s]" % (broken(text) if "c-format" in flags and "no-c-format" not in flags
                         else text)
    bad = msgfmt(catalogue(messages, wrong))
    refused = len(re.findall(r"\.po:\d+: (?:format specifications in 'msgid' and 'msgstr'|"
                             r"'msgstr' is not a valid C format string)", bad.stderr))
    if bad.returncode == 0 or refused != formats:
        failures.append("msgfmt --check refused %d of the %d broken c-format translations:\n%s"
                        % (refused, formats, bad.stderr))
    for failure in failures:
        print("FAIL: " + failure)
    print("catalogue: %d messages, %d with printf directives" % (len(messages), formats))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
