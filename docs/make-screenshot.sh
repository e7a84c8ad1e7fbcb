#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/screenshot.png: padlume's coloured output in a 24-bit colour
# terminal. tmux runs the commands, capture-pane -e keeps the colours,
# ansi_to_html.py turns them into a page and headless Chromium photographs it.
# Needs: tmux chromium fonts-dejavu-core fonts-noto-color-emoji, and a built
# build/default/padlume. Not part of the tests.
#   docs/make-screenshot.sh
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/default/padlume ] || bash scripts/build.sh default >/dev/null
work=$(mktemp -d)
session=padlume-screenshot-$$
trap 'tmux kill-session -t "$session" 2>/dev/null; rm -rf "$work"' EXIT

columns=170
tmux new-session -d -s "$session" -x "$columns" -y 30 \
  env -i HOME="$work" PATH="$PWD/build/default:/usr/bin:/bin" LANG=C.UTF-8 \
  TERM=xterm-256color COLORTERM=truecolor bash --norc --noprofile
tmux send-keys -t "$session" "PS1='\$ '; clear" Enter
sleep 0.5
for command in "padlume rgb segments FF0000 0000FF --dry-run" "padlume rgb static FF00F"; do
  tmux send-keys -t "$session" "$command" Enter
  sleep 0.5
done
tmux capture-pane -t "$session" -e -p >"$work/capture.txt"
python3 docs/ansi_to_html.py <"$work/capture.txt" >"$work/page.html"

lines=$(grep -c '' <(sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$work/capture.txt"))
width=$((columns * 9 + 40))   # DejaVu Sans Mono at 15px is about 9px a column
height=$((lines * 20 + 32))   # and 1.35 x 15px a line
root=()
[ "$(id -u)" -ne 0 ] || root=(--no-sandbox)  # Chromium refuses to start as root otherwise
chromium --headless --disable-gpu "${root[@]}" --hide-scrollbars --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" --window-size="$width,$height" \
  --screenshot="$PWD/docs/screenshot.png" "file://$work/page.html" 2>/dev/null
echo "wrote docs/screenshot.png (${width}x${height})"
