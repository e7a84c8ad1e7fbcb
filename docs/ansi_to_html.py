#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Turns a terminal capture with ANSI colours (tmux capture-pane -e) into an
HTML page that looks like the terminal, for a headless browser to photograph.
Usage: ansi_to_html.py < capture.txt > page.html"""
import html
import re
import sys

# The 16 base colours of a dark terminal theme (Tango-like).
PALETTE = ["#2e3436", "#ef2929", "#8ae234", "#fce94f", "#729fcf", "#ad7fa8", "#34e2e2", "#d3d7cf",
           "#555753", "#ff6b6b", "#9eff6e", "#fff17a", "#8fb6ff", "#d7a6d3", "#6ff9f9", "#eeeeec"]
FOREGROUND = "#d3d7cf"
BACKGROUND = "#1c1f24"


def cube(n):
    if n < 16:
        return PALETTE[n]
    if n >= 232:
        level = 8 + (n - 232) * 10
        return f"#{level:02x}{level:02x}{level:02x}"
    n -= 16
    steps = [0, 95, 135, 175, 215, 255]
    return f"#{steps[n // 36]:02x}{steps[n // 6 % 6]:02x}{steps[n % 6]:02x}"


def apply_sgr(params, state):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            state.clear()
        elif c == 1:
            state["bold"] = True
        elif c == 22:
            state.pop("bold", None)
        elif 30 <= c <= 37 or 90 <= c <= 97:
            state["fg"] = PALETTE[c - 30 if c < 90 else c - 90 + 8]
        elif 40 <= c <= 47 or 100 <= c <= 107:
            state["bg"] = PALETTE[c - 40 if c < 100 else c - 100 + 8]
        elif c == 39:
            state.pop("fg", None)
        elif c == 49:
            state.pop("bg", None)
        elif c in (38, 48) and i + 1 < len(codes):
            key = "fg" if c == 38 else "bg"
            if codes[i + 1] == 5 and i + 2 < len(codes):
                state[key] = cube(codes[i + 2])
                i += 2
            elif codes[i + 1] == 2 and i + 4 < len(codes):
                r, g, b = codes[i + 2:i + 5]
                state[key] = f"#{r:02x}{g:02x}{b:02x}"
                i += 4
        i += 1


def convert(text):
    out = []
    state = {}
    for piece in re.split(r"(\x1b\[[0-9;]*m)", text):
        match = re.fullmatch(r"\x1b\[([0-9;]*)m", piece)
        if match:
            apply_sgr(match.group(1), state)
            continue
        if not piece:
            continue
        piece = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", piece)  # anything but colour
        style = []
        if "fg" in state:
            style.append(f"color:{state['fg']}")
        if "bg" in state:
            style.append(f"background:{state['bg']}")
        if state.get("bold"):
            style.append("font-weight:bold")
        escaped = html.escape(piece)
        out.append(f'<span style="{";".join(style)}">{escaped}</span>' if style else escaped)
    return "".join(out)


def main():
    lines = sys.stdin.read().rstrip("\n").split("\n")
    while lines and not lines[-1].strip():
        lines.pop()
    body = convert("\n".join(lines))
    print(f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body {{ margin: 0; background: {BACKGROUND}; }}
pre {{ margin: 0; padding: 16px 20px; color: {FOREGROUND}; background: {BACKGROUND};
      font: 15px/1.35 "DejaVu Sans Mono", monospace; display: inline-block; }}
</style></head><body><pre>{body}</pre></body></html>""")


if __name__ == "__main__":
    main()
