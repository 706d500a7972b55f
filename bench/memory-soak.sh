#!/usr/bin/env bash
# How the visible cat's memory moves over a long run, typing or at rest.
#
#   bench/memory-soak.sh [-m MINUTES] [-w SECONDS] [-i SECONDS] [--rest] [--keys-only|--cursor-only] [-s FILE] [-o FILE]
#
#   -m MINUTES   length of the soak after the warm-up (default 10)
#   -w SECONDS   warm-up before the first sample (default 20)
#   -i SECONDS   time between samples (default 60)
#   --rest       no input: the cat at rest (default: 10 keys/s and 60 cursor moves/s,
#                as bench/desktop.sh's typing scenario)
#   --keys-only, --cursor-only   only the keys, or only the cursor moves, of that input
#   -s FILE      the program's settings.json (default: a named cat, {"catName":"Mochi"}); e.g.
#                {"catName":"Mochi","meritCount":300} for the merit aura and the keystroke ripples
#   -o FILE      also write the table (Markdown) to FILE
#
# Starts its own Xvfb (1920x1080x24) with openbox and a session bus, runs the program visible
# with a named cat, and prints one row per sample: PSS (USS) of each process, and the web
# process's private memory by kind of mapping: anonymous (the engine's allocators and the
# script heap), [heap] (malloc), shared buffers (memfd and shm: paint buffers), libraries
# (relocated pages of shared objects) and the rest. The binary is $ZEPHLIN_BIN, else
# build-bench/zephlin (a Release build: `make bench`).
set -euo pipefail

minutes=10
warmup=20
interval=60
typing=1
keys=1 moves=1
out=""
settings='{"catName":"Mochi"}'
while (($#)); do
    case "$1" in
        -m) minutes="$2"; shift 2 ;;
        -w) warmup="$2"; shift 2 ;;
        -i) interval="$2"; shift 2 ;;
        --rest) typing=0; shift ;;
        --keys-only) moves=0; shift ;;
        --cursor-only) keys=0; shift ;;
        -o) out="$2"; shift 2 ;;
        -s) settings="$(cat "$2")"; shift 2 ;;
        -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/session.sh"
need_program_and_tools Xvfb openbox xdotool dbus-daemon

work="$(mktemp -d)"
xvfb_pid="" wm_pid="" bus_pid="" prog_pid="" load_pid=""
cleanup() {
    [[ -n "$load_pid" ]] && kill "$load_pid" 2>/dev/null || true
    if [[ -n "$prog_pid" ]]; then
        local p
        for p in $(tree "$prog_pid"); do kill -KILL "$p" 2>/dev/null || true; done
    fi
    [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
    [[ -n "$bus_pid" ]] && kill "$bus_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number: two soaks started at once must not
# share one display (the rest run would see the other's typing).
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 10 -u "$display_fd" display_number || { kill "$xvfb_pid" 2>/dev/null; xvfb_pid=""; }
[[ -n "${display_number:-}" ]] && export DISPLAY=":$display_number"
[[ -n "$xvfb_pid" ]] || { echo "no free display for Xvfb" >&2; exit 1; }
read -r bus_addr bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd' ')
export DBUS_SESSION_BUS_ADDRESS="$bus_addr"
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

# One process: "name PSS USS anon heap buffers libraries other" in kB, private pages by kind.
footprint() {
    awk -v name="$(cat /proc/"$1"/comm 2>/dev/null)" '
        /^[0-9a-f]+-[0-9a-f]+ / {
            path = (NF >= 6) ? $6 : ""
            if (path == "") kind = "anon"
            else if (path == "[heap]") kind = "heap"
            else if (path ~ /^\/memfd:/ || path ~ /^\/dev\/shm\// || path ~ /^\/SYSV/) kind = "buffers"
            else if (path ~ /^\//) kind = "libraries"
            else kind = "other"
            next
        }
        /^Pss:/ { pss += $2 }
        /^Private_(Clean|Dirty):/ { uss += $2; by[kind] += $2 }
        END { printf "%s %d %d %d %d %d %d %d\n", name, pss, uss, by["anon"], by["heap"], by["buffers"], by["libraries"], by["other"] }
    ' /proc/"$1"/smaps 2>/dev/null
}

input_load() {
    local script="$work/load.xdo" i j x y total=$(( (minutes * 60 + warmup + 30) * 10 ))
    : >"$script"
    for ((i = 0; i < total; i++)); do
        ((keys)) && echo "key x" >>"$script"
        for ((j = 0; j < 6; j++)); do
            x=$(( 600 + (i * 6 + j) * 7 % 700 )); y=$(( 300 + (i * 6 + j) * 3 % 400 ))
            ((moves)) && echo "mousemove $x $y" >>"$script"
            echo "sleep 0.0166" >>"$script"
        done
    done
    xdotool "$script" >/dev/null 2>&1 &
    load_pid=$!
}

appdata="$work/appdata" runtime="$work/run"
mkdir -p "$appdata/com.zephlin.desktop" "$runtime"
chmod 700 "$runtime"
printf '%s' "$settings" >"$appdata/com.zephlin.desktop/settings.json"
APPDATA="$appdata" XDG_RUNTIME_DIR="$runtime" "$bin" >"$work/zephlin.out" 2>&1 &
prog_pid=$!
((typing)) && input_load
sleep "$warmup"

mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
row() {
    local minute="$1" total=0 cells="" web="" p line
    for p in $(tree "$prog_pid"); do
        line="$(footprint "$p")" || continue
        [[ -n "$line" ]] || continue
        read -r name pss uss anon heap buffers libs other <<<"$line"
        total=$((total + pss))
        cells+="$name $(mb "$pss") ($(mb "$uss")); "
        [[ "$name" == WebKitWebProces ]] && web="$(mb "$anon") / $(mb "$heap") / $(mb "$buffers") / $(mb "$libs") / $(mb "$other")"
    done
    echo "| $minute | $(mb "$total") | ${cells%; } | ${web:-—} |"
}

{
    echo "| minute | PSS total (MB) | PSS (USS) per process (MB) | web process private: anon / heap / buffers / libraries / other (MB) |"
    echo "|---|---|---|---|"
} | tee "${out:-/dev/null}"
samples=$(( minutes * 60 / interval ))
first="" last=""
for ((s = 0; s <= samples; s++)); do
    kill -0 "$prog_pid" 2>/dev/null || { echo "zephlin ended:" >&2; tail -5 "$work/zephlin.out" >&2; exit 1; }
    last="$(row "$(awk -v s="$((s * interval))" 'BEGIN { printf "%g", s / 60 }')")"
    first="${first:-$last}"
    echo "$last" | tee -a "${out:-/dev/null}"
    if ((s < samples)); then sleep "$interval"; fi
done
# PSS moves when another program shares the libraries' pages; the web process's USS does not.
growth() {
    awk -F'|' -v first="$1" -v last="$2" 'BEGIN {
        split(first, a, "|"); split(last, b, "|")
        match(a[4], /WebKitWebProces [0-9]+ \([0-9]+\)/); wa = substr(a[4], RSTART, RLENGTH)
        match(b[4], /WebKitWebProces [0-9]+ \([0-9]+\)/); wb = substr(b[4], RSTART, RLENGTH)
        gsub(/.*\(|\)/, "", wa); gsub(/.*\(|\)/, "", wb)
        printf "growth over the soak: PSS total %d -> %d MB (%+.0f %%), web process USS %d -> %d MB (%+.0f %%)\n",
            a[3], b[3], 100 * (b[3] - a[3]) / a[3], wa, wb, wa ? 100 * (wb - wa) / wa : 0
    }'
}
growth "$first" "$last" | tee -a "${out:-/dev/null}"
