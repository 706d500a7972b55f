#!/usr/bin/env bash
# How many frames the web process hands to the main process, and how big each is, while the
# cat is at rest or while the user types: runs the program on its own Xvfb + openbox display
# and traces the web process's shared paint buffers (one memfd per frame, sized by ftruncate
# to the box around what changed) over the window. Also prints the CPU and wake-ups of the
# whole program over the same window (the trace slows the web process a little).
#
#   bench/paint-buffers.sh [-n SECONDS] [-w SECONDS] [-m rest|typing] [-p FILE]
#
#   -p FILE   also profile the web and main processes over the window (perf record -g) into
#             FILE (read it with perf report -i FILE)
#
# "typing" drives 10 keys/s and 60 cursor moves/s with xdotool, as bench/desktop.sh does.
# The binary is $ZEPHLIN_BIN, else build-bench/zephlin.
set -euo pipefail
window=5 warmup=12 mode=typing profile=""
while (($#)); do
    case "$1" in
        -n) window="$2"; shift 2 ;;
        -w) warmup="$2"; shift 2 ;;
        -m) mode="$2"; shift 2 ;;
        -p) profile="$2"; shift 2 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/session.sh"
need_program_and_tools
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
start_session 601
mkdir -p "$work/app/com.zephlin.desktop" "$work/run"; chmod 700 "$work/run"
# A named cat: the first-run name window is not part of the steady state measured here.
printf '{"catName":"Mochi"}' >"$work/app/com.zephlin.desktop/settings.json"
APPDATA="$work/app" XDG_RUNTIME_DIR="$work/run" "$bin" >"$work/out" 2>&1 & prog=$!
pids=("$prog" "${pids[@]}")
if [[ "$mode" == typing ]]; then
    : >"$work/load.xdo"
    for ((i = 0; i < (window + warmup + 5) * 10; i++)); do
        echo "key x" >>"$work/load.xdo"
        for ((j = 0; j < 6; j++)); do
            echo "mousemove $(( 600 + (i * 6 + j) * 7 % 700 )) $(( 300 + (i * 6 + j) * 3 % 400 ))" >>"$work/load.xdo"
            echo "sleep 0.0166" >>"$work/load.xdo"
        done
    done
    xdotool "$work/load.xdo" >/dev/null 2>&1 & pids+=($!)
fi
sleep "$warmup"
web=""
for p in $(tree "$prog"); do [[ "$(cat /proc/"$p"/comm 2>/dev/null)" == WebKitWebProces ]] && web="$p"; done
[[ -n "$web" ]] || { echo "no web process" >&2; exit 1; }
# CPU ticks and context switches of every thread of the program, read in one pass.
snap() {
    python3 - "$@" <<'PY'
import os, sys, time
def tree(root):
    out, queue = [], [root]
    while queue:
        p = queue.pop(0); out.append(p)
        try:
            for t in os.listdir(f'/proc/{p}/task'):
                queue += open(f'/proc/{p}/task/{t}/children').read().split()
        except OSError: pass
    return out
print('time', time.monotonic())
for p in tree(sys.argv[1]):
    try: comm = open(f'/proc/{p}/comm').read().strip()
    except OSError: continue
    for t in os.listdir(f'/proc/{p}/task'):
        try:
            stat = open(f'/proc/{p}/task/{t}/stat').read()
            f = stat[stat.rindex(')') + 2:].split()
            name = open(f'/proc/{p}/task/{t}/comm').read().strip().replace(' ', '_')
            sw = sum(int(l.split()[1]) for l in open(f'/proc/{p}/task/{t}/status') if 'ctxt_switches' in l)
        except (OSError, ValueError): continue
        print(t, f'{comm}/{name}', int(f[11]) + int(f[12]), sw)
PY
}
# One window: the program's cost per thread, and (perf, cheap beside strace) every
# ftruncate of the web process: WebKit sizes each frame's new shared paint buffer with it.
snap "$prog" >"$work/t0"
if [[ -n "$profile" ]]; then
    perf record -q -g -F 499 -p "$web,$prog" -o "$profile" -- sleep "$window" >/dev/null 2>&1 & profiler=$!
fi
perf record -q -e syscalls:sys_enter_ftruncate -p "$web" -o "$work/perf.data" -- sleep "$window" >/dev/null 2>&1
snap "$prog" >"$work/t1"
[[ -n "$profile" ]] && wait "$profiler"
awk -v hz="$(getconf CLK_TCK)" 'FNR == NR { if ($1 == "time") t0 = $2; else { c[$1] = $3; w[$1] = $4 }; next }
    $1 == "time" { s = $2 - t0; next }
    { dc[$1] = $3 - c[$1]; dw[$1] = $4 - w[$1]; name[$1] = $2 }
    END {
        for (k in dc) { tc += dc[k]; tw += dw[k]; if (100 * dc[k] / hz / s >= 2 || dw[k] / s >= 50) printf "  %-36s %6.1f %% %7.1f /s\n", name[k], 100 * dc[k] / hz / s, dw[k] / s }
        printf "mode '"$mode"', %.1f s: CPU %.1f %% of one core, %.0f wake-ups/s\n", s, 100 * tc / hz / s, tw / s
    }' "$work/t0" "$work/t1"
# Frames per second and the size of each frame's buffer in KB.
perf script -i "$work/perf.data" 2>/dev/null | grep -o 'length: 0x[0-9a-f]*' | while read -r _ hex; do echo $((hex)); done | sort -n |
    awk -v s="$window" '
    { n++; kb = $1 / 1024; v[n] = kb; sum += kb }
    END {
        if (!n) { print "no new paint buffers: the composited path (the default without DRI3) reuses its buffers; WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 counts the non-composited path"; exit }
        printf "buffers: %d (%.1f/s), KB per buffer: min %.0f, median %.0f, max %.0f, mean %.0f; %.0f KB/s\n",
            n, n / s, v[1], v[int((n + 1) / 2)], v[n], sum / n, sum / s
    }'
