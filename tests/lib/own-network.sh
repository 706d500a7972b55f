#!/bin/sh
# Runs a command in a network namespace of its own, with only a loopback, where one can be had:
# the program listens on fixed loopback ports, which another run on the same machine may hold.
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
fi
exec "$@"
