#!/usr/bin/env bash
# What the whole program costs while it sits idle: peak resident memory, CPU
# time and wake-ups over a quiet window, and how it ends on SIGTERM.
#
#   bench/process_footprint.sh [-n SECONDS] [-w SECONDS] [--obs] [-- PROGRAM ARGS...]
#
#   -n SECONDS   length of the idle window that is measured (default 30)
#   -w SECONDS   start-up time left out of the idle window (default 5)
#   --obs        start with the OBS overlay on (settings.json with obs_enabled)
#   PROGRAM ARGS replace the default "--headless"
#
# The binary is $ZEPHLIN_BIN, else build-bench/zephlin, else build/zephlin
# (a Debug build with sanitizers: its numbers are not comparable). APPDATA
# points at a fresh temporary folder, removed afterwards.
set -euo pipefail

idle=30
warmup=5
obs=0
args=(--headless)
while (($#)); do
    case "$1" in
        -n) idle="$2"; shift 2 ;;
        -w) warmup="$2"; shift 2 ;;
        --obs) obs=1; shift ;;
        --) shift; args=("$@"); break ;;
        -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${ZEPHLIN_BIN:-}"
if [[ -z "$bin" ]]; then
    if [[ -x "$root/build-bench/zephlin" ]]; then bin="$root/build-bench/zephlin"
    elif [[ -x "$root/build/zephlin" ]]; then bin="$root/build/zephlin"
    else echo "no zephlin binary: run 'make bench' or 'make build' first" >&2; exit 1
    fi
fi

appdata="$(mktemp -d)"
# A private runtime folder, so the single-instance lock of another running
# copy (the user's, another test's) does not end this one at start.
runtime="$(mktemp -d)"
pid=""
cleanup() {
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
    rm -rf "$appdata" "$runtime"
}
trap cleanup EXIT

if ((obs)); then
    mkdir -p "$appdata/com.zephlin.desktop"
    printf '{"obs_enabled":true}' >"$appdata/com.zephlin.desktop/settings.json"
fi

tick="$(getconf CLK_TCK)"

# utime + stime of the whole process (exited threads included), in ticks.
cpu_ticks() {
    local stat rest
    stat="$(cat "/proc/$pid/stat")"
    rest="${stat##*) }"  # the name may hold spaces and parentheses
    read -r -a f <<<"$rest"
    # After the name: state is field 3, so utime (14) and stime (15) are 11 and 12 here.
    echo $((f[11] + f[12]))
}

# Nanoseconds on the CPU and context switches, summed over the live threads.
thread_sums() {
    local ns=0 switches=0 t run v n
    for t in /proc/"$pid"/task/*; do
        read -r run _ <"$t/schedstat" 2>/dev/null || continue
        v="$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null || echo 0)"
        n="$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null || echo 0)"
        ns=$((ns + run))
        switches=$((switches + ${v:-0} + ${n:-0}))
    done
    echo "$ns $switches"
}

# Still running: neither gone nor a zombie waiting to be reaped.
running() {
    local stat
    stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || return 1
    [[ "${stat##*) }" != Z* ]]
}

status_kb() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$pid/status"; }

APPDATA="$appdata" XDG_RUNTIME_DIR="$runtime" "$bin" "${args[@]}" >"$appdata/stdout.log" 2>"$appdata/stderr.log" &
pid=$!

sleep "$warmup"
if ! running; then
    echo "zephlin ended during start-up; its stderr:" >&2
    cat "$appdata/stderr.log" >&2
    exit 1
fi
start_ticks="$(cpu_ticks)"
read -r start_ns start_switches < <(thread_sums)
start_rss="$(status_kb VmRSS)"

sleep "$idle"

end_ticks="$(cpu_ticks)"
read -r end_ns end_switches < <(thread_sums)
hwm="$(status_kb VmHWM)"
rss="$(status_kb VmRSS)"
threads="$(status_kb Threads)"
names="$(cat /proc/"$pid"/task/*/comm 2>/dev/null | sort | uniq -c | awk '{printf "%s%s x%s", sep, $2, $1; sep=", "}')"

term_start="$(date +%s%N)"
kill -TERM "$pid"
exit_code=""
for _ in $(seq 1 200); do
    if ! running; then break; fi
    sleep 0.05
done
if running; then
    kill -KILL "$pid" 2>/dev/null || true
    exit_code="killed: no exit within 10 s of SIGTERM"
fi
set +e
wait "$pid"
code=$?
set -e
term_ms=$(( ($(date +%s%N) - term_start) / 1000000 ))
pid=""
if [[ -z "$exit_code" ]]; then
    if ((code > 128)); then
        exit_code="killed by signal $((code - 128)) (the exit sequence did not run)"
    else
        exit_code="exit code $code"
    fi
fi

idle_ms=$(( (end_ticks - start_ticks) * 1000 / tick ))
idle_us_precise=$(( (end_ns - start_ns) / 1000 ))
wakeups=$((end_switches - start_switches))

echo "binary:            $bin ${args[*]}$( ((obs)) && echo ' (OBS overlay on)')"
echo "start-up CPU:      $(( start_ticks * 1000 / tick )) ms (first ${warmup} s)"
echo "peak RSS (VmHWM):  ${hwm} kB"
echo "RSS after start:   ${start_rss} kB, after idle: ${rss} kB"
echo "threads:           ${threads} (${names})"
echo "idle window:       ${idle} s"
echo "idle CPU:          ${idle_ms} ms by /proc/PID/stat; ${idle_us_precise} us on the CPU by schedstat" \
     "($(awk -v us="$idle_us_precise" -v s="$idle" 'BEGIN { printf "%.3f", us / (s * 1e4) }')% of one core)"
echo "idle wake-ups:     ${wakeups} context switches ($(awk -v w="$wakeups" -v s="$idle" 'BEGIN { printf "%.1f", w / s }')/s)"
echo "SIGTERM:           ${exit_code}, after ${term_ms} ms"
