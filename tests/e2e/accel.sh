# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the guests' boot scripts: chooses QEMU's accelerator. KVM where
# /dev/kvm can be opened read-write and the CPU shows its virtualisation
# extension, plain TCG elsewhere; PADLUME_E2E_ACCEL=tcg or kvm chooses.
# Sets accel_options (QEMU's arguments) and how (the choice in words), or
# returns 1 with a message for an unknown PADLUME_E2E_ACCEL.
choose_accel() {
  # KVM needs /dev/kvm opened read-write and the CPU's virtualisation extension
  # (vmx or svm): a KVM without it (such as PVM, on some cloud machines) runs
  # only guest kernels built for it, and Debian's hangs there without a word.
  local accel=${PADLUME_E2E_ACCEL:-} why="chosen by PADLUME_E2E_ACCEL"
  if [ -z "$accel" ]; then
    accel=tcg
    if [ ! -c /dev/kvm ]; then
      why="no /dev/kvm"
    elif ! (: <>/dev/kvm) 2>/dev/null; then
      why="/dev/kvm cannot be opened read-write by $(id -un)"
    elif ! grep -qwE 'vmx|svm' /proc/cpuinfo; then
      why="/dev/kvm is there, but the CPU shows no vmx or svm flag, and Debian's kernel does not boot on such a KVM"
    else
      accel=kvm
      why="/dev/kvm is usable"
    fi
  fi
  # The caller reads accel_options and how.
  # shellcheck disable=SC2034
  case $accel in
    kvm) accel_options=(-accel kvm) how="KVM ($why)" ;;
    tcg) accel_options=(-accel "tcg,thread=multi") how="TCG, software emulation ($why)" ;;
    *) echo "boot: PADLUME_E2E_ACCEL is $accel; kvm or tcg" >&2; return 1 ;;
  esac
}
