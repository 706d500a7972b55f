#!/usr/bin/env bash
# Key latency and idle CPU of the input path on a private Xvfb (see key_latency/main.cpp).
# Usage: bench/key_latency.sh [keys] [idle seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${ZEPHLIN_KEY_LATENCY_BIN:-build-bench/zephlin_key_latency}
for n in $(seq 150 400); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
DISPLAY=":$n" DBUS_SESSION_BUS_ADDRESS=disabled: "$BIN" "$@"
