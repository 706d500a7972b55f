#!/usr/bin/env bash
# What the visible cat costs on a desktop, side by side with other desktop pets and overlays.
#
#   bench/desktop.sh [-r ROUNDS] [-n SECONDS] [-w SECONDS] [-o FILE] [-s SCENARIOS]
#
#   -r ROUNDS     rounds of every scenario (default 3)
#   -n SECONDS    measured window (default 60)
#   -w SECONDS    warm-up left out of the window (default 20)
#   -o FILE       also write the table (Markdown) to FILE
#   -s SCENARIOS  comma-separated subset of: zephlin,zephlin-hidden,zephlin-typing,oneko,xpenguins,screenkey
#                 (and zephlin-asleep, not run by default: the desk falls asleep 5 s after start)
#
# Starts its own Xvfb (1920x1080x24) with openbox and a session bus, then runs each
# program alone in turn on that display: CPU (utime + stime) and context switches
# (wake-ups) summed over every process and thread of the program (the web engine's
# processes too), PSS from smaps_rollup after the warm-up, and the time from start
# to the program's first window being mapped and to that window showing a drawing
# (bench/startwatch.c, built here, watches the display from before the start).
# "typing" drives 10 keys/s and 60 cursor moves/s with xdotool for the whole window.
# The binary is $ZEPHLIN_BIN, else build-bench/zephlin (a Release build: `make bench-desktop`).
set -euo pipefail

rounds=3
window=60
warmup=20
out=""
scenarios="zephlin,zephlin-hidden,zephlin-typing,oneko,xpenguins,screenkey"
while (($#)); do
    case "$1" in
        -r) rounds="$2"; shift 2 ;;
        -n) window="$2"; shift 2 ;;
        -w) warmup="$2"; shift 2 ;;
        -o) out="$2"; shift 2 ;;
        -s) scenarios="$2"; shift 2 ;;
        -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/session.sh"
need_program_and_tools Xvfb openbox xdotool dbus-daemon cc

work="$(mktemp -d)"
xvfb_pid="" wm_pid="" bus_pid="" prog_pid="" load_pid=""
cleanup() {
    for p in "$load_pid" "$prog_pid"; do
        [[ -n "$p" ]] && kill -KILL "$p" 2>/dev/null || true
    done
    [[ -n "$prog_pid" ]] && kill_tree "$prog_pid"
    [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
    [[ -n "$bus_pid" ]] && kill "$bus_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The start-up watcher: starts a program and reports when its window was mapped and painted.
watch="$work/startwatch"
cc -O2 -o "$watch" "$root/bench/startwatch.c" -lX11 || { echo "could not build bench/startwatch.c (libx11-dev)" >&2; exit 1; }

# ---- the display ------------------------------------------------------------------------

for n in $(seq 150 400); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
    if [[ -e /tmp/.X11-unix/X$n ]]; then export DISPLAY=":$n"; break; fi
    kill "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
done
[[ -n "$xvfb_pid" ]] || { echo "no free display for Xvfb" >&2; exit 1; }
read -r bus_addr bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd' ')
export DBUS_SESSION_BUS_ADDRESS="$bus_addr"
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

# ---- measuring a process tree -----------------------------------------------------------

# The program's processes are `tree` (bench/session.sh).
kill_tree() {
    local p
    for p in $(tree "$1"); do kill -KILL "$p" 2>/dev/null || true; done
}

# One line per process ("P pid ticks": utime + stime, its exited threads included) and per
# live thread ("T tid switches": context switches) of the tree.
sample() {
    local p stat rest t v n
    for p in $(tree "$1"); do
        stat="$(cat /proc/"$p"/stat 2>/dev/null)" || continue
        rest="${stat##*) }"
        read -r -a f <<<"$rest"
        echo "P $p $((f[11] + f[12]))"
        for t in /proc/"$p"/task/*; do
            v="$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null)"
            n="$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null)"
            echo "T ${t##*/} $((${v:-0} + ${n:-0}))"
        done
    done
}

# CPU ticks and switches between two samples: a process or thread that started in
# between counts from zero, one that ended in between is left out.
delta() {
    awk 'FNR == NR { a[$1 " " $2] = $3; next } { d = $3 - (($1 " " $2) in a ? a[$1 " " $2] : 0); if ($1 == "P") ticks += d; else sw += d }
         END { printf "%d %d\n", ticks, sw }' "$1" "$2"
}

# PSS in kB over the tree, and one "name=PSS(USS)" entry per process. PSS splits the pages of a
# shared library among every process on the machine that maps it, so it falls while other
# web-engine programs run; USS (the pages only this process holds) does not.
pss() {
    local total=0 each="" p kb uss
    for p in $(tree "$1"); do
        read -r kb uss < <(awk '/^Pss:/ {p = $2} /^Private_(Clean|Dirty):/ {u += $2} END {print p, u}' \
            /proc/"$p"/smaps_rollup 2>/dev/null) || continue
        [[ -n "$kb" ]] || continue
        total=$((total + kb))
        each+="$(cat /proc/"$p"/comm)=$((kb / 1024))MB(USS $((uss / 1024))) "
    done
    echo "$total $each"
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# ---- one run ------------------------------------------------------------------------------

input_load() {
    # 10 keys/s and 60 cursor moves/s, one xdotool process reading a script.
    local script="$work/load.xdo" i j x y
    : >"$script"
    for ((i = 0; i < window * 10 + warmup * 10; i++)); do
        echo "key x" >>"$script"
        for ((j = 0; j < 6; j++)); do
            x=$(( 600 + (i * 6 + j) * 7 % 700 )); y=$(( 300 + (i * 6 + j) * 3 % 400 ))
            echo "mousemove $x $y" >>"$script"
            echo "sleep 0.0166" >>"$script"
        done
    done
    xdotool "$script" >/dev/null 2>&1 &
    load_pid=$!
}

# Runs one scenario once; prints "cpu_percent wakeups_per_s pss_kB shown_ms painted_ms detail".
run_once() {
    local name="$1" appdata="$work/appdata-$RANDOM" runtime="$work/run-$RANDOM" cls="" args=() cmd=() envs=()
    mkdir -p "$appdata/com.zephlin.desktop" "$runtime"
    chmod 700 "$runtime"
    case "$name" in
        # A named cat: the first-run name window is not part of the steady state measured here.
        zephlin|zephlin-typing) cmd=("$bin"); printf '{"catName":"Mochi"}' >"$appdata/com.zephlin.desktop/settings.json" ;;
        zephlin-asleep) cmd=("$bin"); envs=(ZEPHLIN_SLEEP_TEST_SECONDS=5); printf '{"catName":"Mochi"}' >"$appdata/com.zephlin.desktop/settings.json" ;;
        zephlin-hidden) cmd=("$bin"); printf '{"catName":"Mochi","obs_enabled":true,"obs_only":true}' >"$appdata/com.zephlin.desktop/settings.json" ;;
        oneko) cmd=(/usr/games/oneko); cls="oneko" ;;
        xpenguins) cmd=(xpenguins -q) ;;
        screenkey) cmd=(screenkey --no-systray); cls="screenkey" ;;
    esac
    # Start-up: the first window mapped, then the first frame with something drawn in it, from
    # the watcher, which starts the program, prints its pid and later the two times.
    local until shown="-" drawn="-" watch_pid
    until=$(( $(now_ms) + warmup * 1000 ))
    : >"$work/watch"
    env "${envs[@]}" APPDATA="$appdata" XDG_RUNTIME_DIR="$runtime" "$watch" -w -t $((warmup * 1000)) -o "$work/$name.out" ${cls:+-c "$cls"} \
        -- "${cmd[@]}" >"$work/watch" &
    watch_pid=$!
    while [[ ! -s "$work/watch" ]] && kill -0 "$watch_pid" 2>/dev/null; do sleep 0.01; done
    prog_pid="$(head -1 "$work/watch")"
    [[ -n "$prog_pid" ]] || { echo "$name did not start" >&2; return 1; }
    [[ "$name" == zephlin-typing ]] && input_load
    wait "$watch_pid" || true
    read -r shown drawn < <(sed -n 2p "$work/watch")
    local rest=$(( until - $(now_ms) ))
    ((rest > 0)) && sleep "$(awk -v ms="$rest" 'BEGIN { print ms / 1000 }')"
    kill -0 "$prog_pid" 2>/dev/null || { echo "$name ended during warm-up:" >&2; tail -5 "$work/$name.out" >&2; return 1; }
    local a b mem
    mem="$(pss "$prog_pid")"
    sample "$prog_pid" >"$work/s1"
    local w0; w0="$(now_ms)"
    sleep "$window"
    sample "$prog_pid" >"$work/s2"
    local w1; w1="$(now_ms)"
    local dt ds
    read -r dt ds < <(delta "$work/s1" "$work/s2")
    [[ -n "$load_pid" ]] && { kill "$load_pid" 2>/dev/null || true; wait "$load_pid" 2>/dev/null || true; load_pid=""; }
    kill -TERM "$prog_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$prog_pid" 2>/dev/null || break; sleep 0.1; done
    kill_tree "$prog_pid"
    wait "$prog_pid" 2>/dev/null || true
    prog_pid=""
    local tick secs
    tick="$(getconf CLK_TCK)"
    secs="$(awk -v a="$w0" -v b="$w1" 'BEGIN { print (b - a) / 1000 }')"
    awk -v dt="$dt" -v ds="$ds" -v hz="$tick" -v s="$secs" -v mem="${mem%% *}" \
        -v shown="${shown:--}" -v drawn="${drawn:--}" -v detail="${mem#* }" \
        'BEGIN { printf "%.2f %.1f %d %s %s %s\n", 100 * dt / hz / s, ds / s, mem, shown, drawn, detail }'
    sleep 2
}

# ---- the table -------------------------------------------------------------------------------

IFS=',' read -r -a names <<<"$scenarios"
declare -A results
for ((r = 1; r <= rounds; r++)); do
    for name in "${names[@]}"; do
        line="$(run_once "$name")" || line="fail"
        results["$name,$r"]="$line"
        echo "round $r $name: $line" >&2
    done
done

# min–max of a column over the rounds.
span() {
    local name="$1" col="$2" vals=()
    for ((r = 1; r <= rounds; r++)); do
        read -r -a f <<<"${results[$name,$r]}"
        [[ "${f[0]}" == fail ]] && continue
        vals+=("${f[$col]}")
    done
    ((${#vals[@]})) || { echo "—"; return; }  # every round failed
    printf '%s\n' "${vals[@]}" | awk -v col="$col" '
        $1 == "-" { dash = 1; next }
        { v = $1 + 0; if (n == 0 || v < lo) lo = v; if (n == 0 || v > hi) hi = v; sum += v; n++ }
        END {
            if (n == 0) { print "—"; exit }
            if (col == 2) { lo /= 1024; hi /= 1024; fmt = "%.1f" } else if (col == 0) fmt = "%.2f"; else if (col == 1) fmt = "%.0f"; else fmt = "%d";
            if (sprintf(fmt, lo) == sprintf(fmt, hi)) printf fmt "\n", lo; else printf fmt "–" fmt "\n", lo, hi
        }'
}
mean() {
    local name="$1" col="$2"
    for ((r = 1; r <= rounds; r++)); do echo "${results[$name,$r]}"; done |
        awk -v c="$((col + 1))" '$1 != "fail" && $c != "-" { s += $c; n++ } END { if (n) printf "%.4f\n", s / n; else print "" }'
}

table() {
    echo "| program | CPU at rest (% of one core) | wake-ups/s | PSS (MB) | window shown (ms) | drawing shown (ms) |"
    echo "|---|---|---|---|---|---|"
    for name in "${names[@]}"; do
        echo "| $name | $(span "$name" 0) | $(span "$name" 1) | $(span "$name" 2) | $(span "$name" 3) | $(span "$name" 4) |"
    done
    local z peer
    for z in zephlin zephlin-asleep zephlin-hidden zephlin-typing; do
        [[ " ${names[*]} " == *" $z "* ]] || continue
        for peer in oneko xpenguins screenkey; do
            [[ " ${names[*]} " == *" $peer "* ]] || continue
            [[ -n "$(mean "$peer" 0)" && -n "$(mean "$z" 0)" ]] || continue  # no successful round to compare
            printf '%s\n' "$(mean "$z" 0) $(mean "$peer" 0) $(mean "$z" 1) $(mean "$peer" 1) $(mean "$z" 2) $(mean "$peer" 2)" |
                awk -v z="$z" -v p="$peer" '
                    function ratio(a, b) { return b > 0 ? sprintf("%.1f×", a / b) : (a > 0 ? "∞" : "1×") }
                    { printf "| %s ÷ %s | %s | %s | %s | | |\n", z, p, ratio($1, $2), ratio($3, $4), ratio($5, $6) }'
        done
    done
    echo
    echo "Per process PSS (last round):"
    for name in "${names[@]}"; do
        read -r -a f <<<"${results[$name,$rounds]}"
        echo "- $name: ${f[*]:5}"
    done
}

table | tee "${out:-/dev/null}"
