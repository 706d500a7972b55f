#!/bin/sh
# Runs a command in a network namespace of its own, with only a loopback, where one can be had:
# the program listens on fixed loopback ports, which another run on the same machine may hold.
for args in -n -rn; do
  if unshare $args sh -c 'ip link set lo up' 2>/dev/null; then
    exec unshare $args sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
  fi
done
exec "$@"
