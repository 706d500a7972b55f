#!/usr/bin/env bash
# Key latency and idle CPU of the input path on a private Xvfb (see key_latency/main.cpp).
# Usage: bench/key_latency.sh [--accessible [--saver]] [--cores LIST] [--load N] [bench options] [keys] [idle seconds]
# With --accessible the keys go into an ordinary field of a GTK window on an accessibility bus,
# under openbox, so every key waits for the password guard's look at the focus, as on a desktop.
# --saver adds a session screen-saver service (each look then asks it whether the screen locked).
# --cores runs everything (X server, buses, window, bench) on those cores only; --load adds N
# busy processes there. Bench options (--compare, --gap, --block, --trace): key_latency/main.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${ZEPHLIN_KEY_LATENCY_BIN:-build-bench/zephlin_key_latency}
accessible=0
cores=""
load=0
saver=0
while [ $# -gt 0 ]; do
  case "$1" in
    --accessible) accessible=1; shift ;;
    --saver) saver=1; shift ;;
    --cores) cores=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ -n "$cores" ] && [ -z "${KEY_LATENCY_PINNED:-}" ]; then
  KEY_LATENCY_PINNED=1 exec taskset -c "$cores" "$0" $([ "$accessible" = 1 ] && echo --accessible) $([ "$saver" = 1 ] && echo --saver) --load "$load" "$@"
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
start_load() {
  for _ in $(seq "$load"); do
    sh -c 'while :; do :; done' &
    pids+=($!)
  done
}
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"
if [ "$accessible" = 0 ]; then
  start_load
  DBUS_SESSION_BUS_ADDRESS=disabled: "$BIN" "$@"
  exit
fi
runtime=$(mktemp -d)
chmod 700 "$runtime"
{ read -r address; read -r bus_pid; } < <(XDG_RUNTIME_DIR=$runtime dbus-daemon --session --fork --print-address=1 --print-pid=1)
pids+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS=$address XDG_RUNTIME_DIR=$runtime
if [ "$saver" = 1 ]; then
  coproc saver_service { exec /usr/bin/python3 tests/e2e/fixtures/session_saver.py; }
  pids+=("$saver_service_PID")
  read -r line <&"${saver_service[0]}"
fi
openbox >/dev/null 2>&1 &
pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.1; done
# The test window, its ordinary field focused; its standard input stays open until the end.
coproc window { exec /usr/bin/python3 tests/e2e/fixtures/input_window.py; }
pids+=("$window_PID")
read -r line <&"${window[0]}"
echo plain >&"${window[1]}"
read -r line <&"${window[0]}"
start_load
"$BIN" "$@"
