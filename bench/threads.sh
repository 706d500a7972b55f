#!/usr/bin/env bash
# Where the cat's CPU and wake-ups go, per thread: runs the program on its own Xvfb +
# openbox display and prints, for every thread of every process of the program, the CPU
# (% of one core) and the context switches per second over the window. CPU comes from the
# scheduler's nanosecond count (schedstat), so threads that run for well under a clock tick
# a second still show. Threads are listed per process in start order with their id: the
# program's unnamed threads follow the setup plan's order (src/app/setup.cpp).
#
#   bench/threads.sh [-n SECONDS] [-w SECONDS] [-m visible|hidden]
#
# The binary is $ZEPHLIN_BIN, else build-bench/zephlin.
set -euo pipefail
window=10 warmup=10 mode=visible
while (($#)); do
    case "$1" in
        -n) window="$2"; shift 2 ;;
        -w) warmup="$2"; shift 2 ;;
        -m) mode="$2"; shift 2 ;;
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
start_session 401
mkdir -p "$work/app/com.zephlin.desktop" "$work/run"; chmod 700 "$work/run"
# A named cat: the first-run name window is not part of the steady state measured here.
if [[ "$mode" == hidden ]]; then settings='{"catName":"Mochi","obs_enabled":true,"obs_only":true}'; else settings='{"catName":"Mochi"}'; fi
printf '%s' "$settings" >"$work/app/com.zephlin.desktop/settings.json"
APPDATA="$work/app" XDG_RUNTIME_DIR="$work/run" "$bin" >"$work/out" 2>&1 & prog=$!
pids=("$prog" "${pids[@]}")
sleep "$warmup"
snap() {
    for p in $(tree "$prog"); do
        for t in /proc/"$p"/task/*; do
            read -r ns _ <"$t/schedstat" 2>/dev/null || continue
            sw=$(awk '/ctxt_switches/ {s += $2} END {print s}' "$t/status" 2>/dev/null) || continue
            [[ -n "$sw" && -n "$ns" ]] || continue
            echo "$p ${t##*/} $(cat /proc/$p/comm 2>/dev/null)/$(tr ' ' '_' <"$t/comm" 2>/dev/null || echo gone) $ns $sw"
        done
    done
}
snap | sort -k1,1n -k2,2n >"$work/a"; sleep "$window"; snap | sort -k1,1n -k2,2n >"$work/b"
awk -v s="$window" 'FNR == NR { c[$2] = $4; w[$2] = $5; next }
    { dc = $4 - c[$2]; dw = $5 - w[$2]; if (dc > 0 || dw > 0) printf "%-8s %-40s %7.3f %% %7.1f /s\n", $2, $3, 100 * dc / 1e9 / s, dw / s; tc += dc; tw += dw }
    END { printf "%-49s %7.3f %% %7.1f /s\n", "total", 100 * tc / 1e9 / s, tw / s }' "$work/a" "$work/b"
