#!/usr/bin/env bash
# Key latency and idle CPU of the input path on a private Xvfb (see key_latency/main.cpp).
# Usage: bench/key_latency.sh [--accessible] [keys] [idle seconds]
# With --accessible the keys go into an ordinary field of a GTK window on an accessibility bus,
# under openbox, so every key waits for the password guard's look at the focus, as on a desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${ZEPHLIN_KEY_LATENCY_BIN:-build-bench/zephlin_key_latency}
accessible=0
if [ "${1:-}" = "--accessible" ]; then
  accessible=1
  shift
fi
for n in $(seq 150 400); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids=($!)
runtime=""
cleanup() {
  kill "${pids[@]}" 2>/dev/null || true
  [ -n "$runtime" ] && rm -rf "$runtime"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"
if [ "$accessible" = 0 ]; then
  DBUS_SESSION_BUS_ADDRESS=disabled: "$BIN" "$@"
  exit
fi
runtime=$(mktemp -d)
chmod 700 "$runtime"
{ read -r address; read -r bus_pid; } < <(XDG_RUNTIME_DIR=$runtime dbus-daemon --session --fork --print-address=1 --print-pid=1)
pids+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS=$address XDG_RUNTIME_DIR=$runtime
openbox >/dev/null 2>&1 &
pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.1; done
# The test window, its ordinary field focused; its standard input stays open until the end.
coproc window { exec /usr/bin/python3 tests/e2e/fixtures/input_window.py; }
pids+=("$window_PID")
read -r line <&"${window[0]}"
echo plain >&"${window[1]}"
read -r line <&"${window[0]}"
"$BIN" "$@"
