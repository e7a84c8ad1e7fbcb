# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the candidates that zsh's completion system offers for the last
# word of each line given, one output line per input line, space-separated:
# an interactive zsh in a pseudo-terminal types the line and presses Tab,
# with compadd wrapped to print what it adds.
# Usage: zsh -f zsh_complete.zsh COMPLETION_DIR SYSFS_ROOT LINE...
zmodload zsh/zpty || exit 1
local dir=$1 sysfs=$2
shift 2

zpty -b shell zsh -f -i
zpty -w shell "PS1='' PS2='' RPS1='' _padlume_sysfs=${(q)sysfs}"
zpty -w shell "fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell 'zstyle ":completion:*" insert-tab false; bindkey "^U" kill-whole-line'
# A long list, such as the colour names, is shown without asking first.
zpty -w shell 'LISTMAX=100000'
# Calls that only compute (-O, -A, -D) are the completion system talking to
# itself; the others are the candidates.
zpty -w shell 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a __hits
  builtin compadd -A __hits "$@"
  local __word
  for __word in $__hits; do print -r -- "<<$__word>>"; done
  builtin compadd "$@"
}'
zpty -w shell 'padlume_done() { print -r -- "@@done@@" }'
zpty -w shell 'comppostfuncs=(padlume_done)'
zpty -w shell 'print -r -- "@@ready@@"'
local out line
zpty -r -m shell out '*@@ready@@*' || exit 1
zpty -r -m shell out '*@@ready@@*' || exit 1  # the echoed command, then its output
for line in "$@"; do
  zpty -n -w shell "$line"$'\t'
  zpty -r -m shell out '*@@done@@*' || exit 1
  print -r -- "$out" | grep -ao '<<[^<>]*>>' | sed 's/^<<\(.*\)>>$/\1/' | paste -sd' ' -
  zpty -n -w shell $'\C-u'
  # comppostfuncs must be set again: the completion system clears it after each run
  zpty -w shell 'comppostfuncs=(padlume_done)'
done
zpty -d shell
