#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Runs the README's two commands as a new user meets them: on a fresh
# minimal Debian 12 root, from a clean clone.
#
#   scripts/fresh_root_check.sh [--cache TARBALL] ROOT [COMMIT]
#
# As root on Debian, with debootstrap: makes ROOT (a new or empty folder) a
# minimal bookworm root (debootstrap --variant=minbase, from $MIRROR, default
# http://deb.debian.org/debian). With --cache, unpacks TARBALL instead, or
# saves the fresh root to it when it does not exist yet. Clones this
# repository at COMMIT (default HEAD; uncommitted files stay out) into
# ROOT/root/parcelon and, in a chroot as root, times scripts/demo.sh and then
# bash .ci/run. Nothing else is installed in the root. Prints both times,
# the root's size (fresh, after the demo, after the tests) and the test
# verdict; the times, and the output of debootstrap and of the two commands,
# are kept in ROOT.times and ROOT.*.log.
#
# /proc, /sys, /dev, /dev/pts and /dev/shm are bound into ROOT only while the
# commands run, and unbound however the script ends. ROOT is never deleted:
# once `grep ROOT /proc/self/mountinfo` finds nothing, remove it with
# `rm -rf --one-file-system ROOT`, which would stop at a mount left behind.
set -euo pipefail

usage() {
  echo "usage: scripts/fresh_root_check.sh [--cache TARBALL] ROOT [COMMIT]" >&2
  exit 2
}
cache=
if [[ ${1:-} == --cache ]]; then
  (($# >= 2)) || usage
  cache=$(realpath -m "$2")
  shift 2
fi
(($# == 1 || $# == 2)) || usage
root=$(realpath -m "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse --verify "${2:-HEAD}^{commit}")
mirror=${MIRROR:-http://deb.debian.org/debian}

((EUID == 0)) || { echo "fresh_root_check: run as root" >&2; exit 1; }
command -v debootstrap >/dev/null ||
  { echo "fresh_root_check: needs debootstrap" >&2; exit 1; }
if [[ -e $root && -n $(ls -A "$root") ]]; then
  echo "fresh_root_check: $root is not empty; give a new folder" >&2
  exit 1
fi

# Mount points bound so far, unbound in reverse order on exit. A mount that
# stays busy is detached lazily, so that nothing under ROOT leads back into
# the host's /dev or /proc.
mounted=()
unbind() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || {
      echo "fresh_root_check: ${mounted[i]} busy; detaching it lazily" >&2
      umount -l "${mounted[i]}"
    }
  done
  mounted=()
}
trap unbind EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mkdir -p "$root"
if [[ -n $cache && -f $cache ]]; then
  echo "== unpacking the fresh root saved in $cache"
  tar -xpzf "$cache" --numeric-owner -C "$root"
else
  echo "== debootstrap --variant=minbase bookworm $root $mirror"
  debootstrap --variant=minbase bookworm "$root" "$mirror" \
    >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log" >&2; exit 1; }
  if [[ -n $cache ]]; then
    tar -cpzf "$cache" --numeric-owner -C "$root" .
    echo "saved the fresh root to $cache"
  fi
fi
# du -x stays off the bound filesystems.
size() { du -sxh "$root/${1:-}" | cut -f1; }
sizes="fresh $(size)"

echo "== clean clone of $commit"
git clone --quiet --no-checkout "$repo" "$root/root/parcelon"
git -C "$root/root/parcelon" checkout --quiet --detach "$commit"

for dir in /proc /sys /dev /dev/pts /dev/shm; do
  mount --bind "$dir" "$root$dir"
  mounted+=("$root$dir")
done

# timed LOG COMMAND: runs COMMAND in the clone, as root with a login's HOME,
# PATH and TERM only, its output to the terminal and LOG; appends how long it
# took to ROOT.times.
timed() {
  local log=$1 status=0
  TIMEFORMAT="$2: %0lR (user %0lU, system %0lS)"
  { time chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      /bin/bash -c "cd /root/parcelon && $2" 2>&1 | tee "$log"; } \
    2>>"$root.times" || status=$?
  tail -n 1 "$root.times"
  return "$status"
}
: >"$root.times"
demo_status=0 test_status=0
echo "== scripts/demo.sh"
timed "$root.demo.log" scripts/demo.sh || demo_status=$?
sizes+=", after the demo $(size)"
echo "== bash .ci/run"
timed "$root.test.log" "bash .ci/run" || test_status=$?
unbind

echo
echo "== $root, commit $commit"
cat "$root.times"
echo "root: $sizes, after the tests $(size)" \
  "($(size var/cache/apt/archives) of it apt's downloaded packages)"
grep '^verdict:' "$root.test.log" ||
  echo "verdict: none (the test command did not finish)"
((demo_status == 0 && test_status == 0))
