#!/usr/bin/env bash
# Two builds of the hidden (OBS-only) cat side by side, each on its own Xvfb + openbox display,
# measured over the same seconds: per thread of every process, the CPU (% of one core, from the
# scheduler's nanosecond count), the voluntary context switches per second (the thread went to
# sleep and was woken: its own wake-ups) and the involuntary ones (it was preempted: the load of
# the machine, not the program). Threads are matched by their position in each program's list,
# which follows the start order (src/app/setup.cpp), so the two columns line up; threads idle
# in both builds are left out.
#
#   bench/hidden-pair.sh BEFORE_BINARY AFTER_BINARY [-n SECONDS] [-w SECONDS]
#
# -w is the warm-up after start (default 90 s: the web process's start-up has settled), -n the
# window (default 60 s).
set -euo pipefail
(($# >= 2)) || { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
before="$1" after="$2"; shift 2
window=60 warmup=90
while (($#)); do
    case "$1" in
        -n) window="$2"; shift 2 ;;
        -w) warmup="$2"; shift 2 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/session.sh"
for b in "$before" "$after"; do [[ -x "$b" ]] || { echo "not a program: $b" >&2; exit 1; }; done
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

progs=()
for side in before after; do
    bin="$before"; [[ "$side" == after ]] && bin="$after"
    start_session 420
    mkdir -p "$work/$side/app/com.zephlin.desktop" "$work/$side/run"; chmod 700 "$work/$side/run"
    printf '{"catName":"Mochi","obs_enabled":true,"obs_only":true}' >"$work/$side/app/com.zephlin.desktop/settings.json"
    APPDATA="$work/$side/app" XDG_RUNTIME_DIR="$work/$side/run" "$bin" >"$work/$side/out" 2>&1 &
    progs+=($!); pids=("$!" "${pids[@]}")
done
sleep "$warmup"

# pid tid name ns voluntary involuntary, for every thread of the program's processes
snap() {
    local p t ns
    for p in $(tree "$1"); do
        for t in /proc/"$p"/task/*; do
            read -r ns _ <"$t/schedstat" 2>/dev/null || continue
            awk -v id="$p ${t##*/} $(tr ' ' '_' <"/proc/$p/comm" 2>/dev/null)/$(tr ' ' '_' <"$t/comm" 2>/dev/null)" -v ns="$ns" \
                '/^voluntary_ctxt_switches/ {v = $2} /^nonvoluntary_ctxt_switches/ {n = $2} END {if (v != "") print id, ns, v, n}' \
                "$t/status" 2>/dev/null || true
        done
    done | sort -k1,1n -k2,2n
}
load_before=$(cut -d' ' -f1 /proc/loadavg)
snap "${progs[0]}" >"$work/a0"; snap "${progs[1]}" >"$work/a1"
sleep "$window"
snap "${progs[0]}" >"$work/b0"; snap "${progs[1]}" >"$work/b1"
load_after=$(cut -d' ' -f1 /proc/loadavg)

rates() {
    awk -v s="$window" 'FNR == NR { c[$2] = $4; v[$2] = $5; n[$2] = $6; next }
        ($2 in c) { dc = $4 - c[$2]; dv = $5 - v[$2]; dn = $6 - n[$2]
                    printf "%s|%.3f|%.1f|%.1f\n", $3, 100 * dc / 1e9 / s, dv / s, dn / s
                    tc += dc; tv += dv; tn += dn }
        END { printf "total|%.3f|%.1f|%.1f\n", 100 * tc / 1e9 / s, tv / s, tn / s }' "$1" "$2"
}
rates "$work/a0" "$work/b0" >"$work/r0"
rates "$work/a1" "$work/b1" >"$work/r1"
echo "load average $load_before at the start of the window, $load_after at its end"
echo "| thread (before) | CPU % | woke /s | preempted /s | thread (after) | CPU % | woke /s | preempted /s |"
echo "|---|---|---|---|---|---|---|---|"
paste -d'|' "$work/r0" "$work/r1" | awk -F'|' '$1 == "total" || $2 + $3 + $6 + $7 > 0 { printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8 }'
