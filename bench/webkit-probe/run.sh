#!/usr/bin/env bash
# What the main page costs to draw in WebKitGTK's software path, without the rest of the
# program: a bare WebKitGTK window set up like the program's main window (probe.c) shows
# web/index.html under the page tests' stub shell with a given drawing engine, and driver.js
# plays the native loop's typing (a key every 100 ms, a cursor report every 40 ms). Prints the
# CPU of the probe and its web process, the frames the web process handed over per second and
# their size. Flags in QUERY switch things off for comparison: noshadow, nocaps, notrans,
# rest (no input), merit=N.
#
#   bench/webkit-probe/run.sh CAT_JS [QUERY] [SECONDS]
set -euo pipefail
cat_js="$(realpath "$1")"; query="${2:-typing}"; window="${3:-6}"; warm=4
here="$(cd "$(dirname "$0")" && pwd)"; repo="$(cd "$here/../.." && pwd)"
source "$repo/bench/session.sh"
source "$here/probe-site.sh"
site="$(mktemp -d)"; work="$(mktemp -d)"; pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$site" "$work"; }
trap cleanup EXIT
build_probe
main_page_site "$cat_js"
start_session 801 NOBUS
"$work/probe" "file://$site/index.html?$query" 396 402 "$repo/tests/pages/fixtures/main-stub-shell.js" "$here/driver.js" >"$work/out" 2>&1 & prog=$!
pids=("$prog" "${pids[@]}")
for _ in $(seq 300); do grep -q "probe: driving" "$work/out" 2>/dev/null && break; sleep 0.1; done
grep -q "probe: driving" "$work/out" || { echo "the page was not driven:"; cat "$work/out"; exit 1; }
sleep "$warm"
web=$(pgrep -P "$prog" -x WebKitWebProces | head -1)
ticks() { local t=0 p f; for p in "$prog" $(pgrep -P "$prog"); do read -r -a f <<<"$(sed 's/.*) //' /proc/$p/stat)"; t=$((t + f[11] + f[12])); done; echo $t; }
a=$(ticks); t0=$(date +%s.%N)
perf record -q -e syscalls:sys_enter_ftruncate -p "$web" -o "$work/perf.data" -- sleep "$window" >/dev/null 2>&1
b=$(ticks); t1=$(date +%s.%N)
read -r frames med <<<"$(perf script -i "$work/perf.data" 2>/dev/null | grep -o 'length: 0x[0-9a-f]*' | while read -r _ hex; do echo $((hex)); done | sort -n |
    awk '{ n++; v[n] = $1 / 1024 } END { if (n) printf "%d %.0f", n, v[int((n + 1) / 2)]; else print "0 0" }')"
awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" -v f="$frames" -v med="$med" -v hz="$(getconf CLK_TCK)" -v q="$query" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
    'BEGIN { s = t1 - t0; cpu = 100 * (b - a) / hz / s; printf "%s (load %s): CPU %.1f %% of one core, %.1f frames/s, median %d KB a frame, %.1f ms of CPU a frame\n", q, l, cpu, f / s, med, f ? 10 * cpu / (f / s) : 0 }'
