#!/bin/sh
# Runs a command (a window test) inside a network namespace of its own. In it, "eth0" at 10.79.0.1/24 is the
# only private interface (so the program's LAN interface); its veth peer lives
# in the named namespace $QELVO_LAN_FAR, where the test adds the simulated
# TVs' addresses and listeners. Needs root; without it the test is skipped
# (exit 77).
#   lan-namespace.sh COMMAND [ARG...]
set -eu
if [ "$(id -u)" != 0 ] || ! command -v ip >/dev/null 2>&1 || ! command -v unshare >/dev/null 2>&1; then
  echo "skipped: a network namespace needs root, ip and unshare"
  exit 77
fi
far="qwin$$"
export QELVO_LAN_FAR="$far"
cleanup() { ip netns del "$far" 2>/dev/null || true; }
trap cleanup EXIT INT TERM
ip netns add "$far"
# The child shell is the namespace's only process tree; everything it starts stays inside.
unshare --net sh -eu -c '
  far="$QELVO_LAN_FAR"
  ip link set lo up
  ip link add eth0 type veth peer name peer0
  ip link set peer0 netns "$far"
  ip addr add 10.79.0.1/24 dev eth0
  ip link set eth0 up
  ip netns exec "$far" ip link set lo up
  ip netns exec "$far" ip link set peer0 up
  exec "$@"
' lan-namespace "$@"
