#!/usr/bin/env bash
# What one frame of the visible cat costs, for variants run side by side in the same minutes.
#
#   bench/frame-cost.sh [-n SECONDS] [-w SECONDS] [-r ROUNDS] [-m rest|typing] [-s DIR] VARIANT...
#
#   VARIANT   NAME or NAME:ENV, ENV a space-separated list of VAR=VALUE set for that program
#             (for example 'plain' 'sysmalloc:Malloc=1'); a word bin=PATH runs that binary instead
#             (before/after builds side by side), and compositor=PROGRAM starts that compositing
#             manager (xcompmgr) on the variant's display; each variant runs on its own Xvfb + openbox
#   -n        measured window per round (default 10)
#   -w        warm-up before the first round (default 25)
#   -r        rounds (default 3), each measuring every variant at the same time
#   -m        rest (default), or typing: 10 keys/s and 60 cursor moves/s on every display
#   -s DIR    also save a screenshot of each variant's window after every round in DIR
#
# Per variant and round: CPU of all the program's processes (and of its main and web process
# apart), wake-ups (context switches) per second, frames per second and CPU per frame. A frame
# is one read-back of the composited picture in the web process (a uprobe on glReadPixels, which
# the web engine calls once per frame when it composites on the CPU into shared memory), so the
# frame count needs perf and root; without them that column shows "-".
# The binary is $ZEPHLIN_BIN, else build-bench/zephlin (a Release build: `make bench-desktop`).
set -euo pipefail

window=10 warmup=25 rounds=3 mode=rest shots=""
while (($#)); do
    case "$1" in
        -n) window="$2"; shift 2 ;;
        -w) warmup="$2"; shift 2 ;;
        -r) rounds="$2"; shift 2 ;;
        -m) mode="$2"; shift 2 ;;
        -s) shots="$2"; shift 2 ;;
        -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option: $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
(($#)) || { echo "name at least one variant" >&2; exit 2; }
[[ "$mode" == rest || "$mode" == typing ]] || { echo "-m is rest or typing" >&2; exit 2; }

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/session.sh"
need_program_and_tools Xvfb openbox xdotool dbus-daemon
[[ -n "$shots" ]] && mkdir -p "$shots"

work="$(mktemp -d)"
pids=()
names=() progs=() displays=()
probe=""
cleanup() {
    local p
    for p in "${progs[@]}"; do for q in $(tree "$p"); do kill -KILL "$q" 2>/dev/null || true; done; done
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    [[ -n "$probe" ]] && perf probe -q -d "$probe" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# The frame counter: a uprobe on glReadPixels in the GLES library the web engine loads.
gles="$(ldconfig -p | awk '/libGLESv2\.so\.2 / {print $NF; exit}')"
if [[ $EUID -eq 0 && -n "$gles" ]] && command -v perf >/dev/null &&
    perf probe -q -x "$gles" --add "zfc_readpixels=glReadPixels" >/dev/null 2>&1; then
    probe="probe_libGLESv2:zfc_readpixels"
fi

# ---- one display and one program per variant ---------------------------------------------------

first=400
for spec in "$@"; do
    name="${spec%%:*}" env_list="" variant_bin="$bin" word="" compositor=""
    if [[ "$spec" == *:* ]]; then
        for word in ${spec#*:}; do
            if [[ "$word" == bin=* ]]; then variant_bin="${word#bin=}"
            elif [[ "$word" == compositor=* ]]; then compositor="${word#compositor=}"
            else env_list+=" $word"; fi
        done
    fi
    [[ -x "$variant_bin" ]] || { echo "no binary at $variant_bin" >&2; exit 1; }
    start_session "$first"
    first=$(( ${DISPLAY#:} + 1 ))
    if [[ -n "$compositor" ]]; then "$compositor" >/dev/null 2>&1 & pids+=($!); sleep 1; fi
    app="$work/$name/app" run="$work/$name/run"
    mkdir -p "$app/com.zephlin.desktop" "$run"; chmod 700 "$run"
    printf '{"catName":"Mochi"}' >"$app/com.zephlin.desktop/settings.json"
    # shellcheck disable=SC2086  # the variant's VAR=VALUE words
    env $env_list APPDATA="$app" XDG_RUNTIME_DIR="$run" "$variant_bin" >"$work/$name.out" 2>&1 &
    names+=("$name"); progs+=($!); displays+=("$DISPLAY"); disown "$!"
done
sleep "$warmup"

# ---- measuring ------------------------------------------------------------------------------------

# "P pid ticks" per process and "T tid switches" per thread of the tree.
sample() {
    local p t stat rest v
    for p in $(tree "$1"); do
        stat="$(cat /proc/"$p"/stat 2>/dev/null)" || continue
        rest="${stat##*) }"; read -r -a f <<<"$rest"
        echo "P $p $((f[11] + f[12])) $(cat /proc/"$p"/comm)"
        for t in /proc/"$p"/task/*; do
            v="$(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null)" || continue
            echo "T ${t##*/} $v"
        done
    done
}

# One variant for one window: prints its result line.
measure() {
    local i="$1" prog="${progs[$1]}" out="$work/m$1" web frames="-"
    web="$(pgrep -P "$prog" -x WebKitWebProces | head -1 || true)"
    sample "$prog" >"$out.a"
    if [[ -n "$probe" && -n "$web" ]]; then
        perf stat -x, -e "$probe" -p "$web" -o "$out.perf" -- sleep "$window" >/dev/null 2>&1 || sleep "$window"
        frames="$(awk -F, '/zfc_readpixels/ {print $1}' "$out.perf" 2>/dev/null)"; frames="${frames:--}"
    else
        sleep "$window"
    fi
    sample "$prog" >"$out.b"
    awk -v s="$window" -v hz="$(getconf CLK_TCK)" -v fr="$frames" -v prog="$prog" -v name="${names[$i]}" '
        FNR == NR { a[$1 " " $2] = $3; next }
        { d = $3 - (($1 " " $2) in a ? a[$1 " " $2] : 0)
          if ($1 == "P") { cpu += d; if ($2 == prog) main += d; if ($4 == "WebKitWebProces") web += d } else sw += d }
        END {
            c = 100 * cpu / hz / s
            printf "%-12s CPU %6.1f %%  main %5.1f %%  web %6.1f %%  wake-ups %5.0f/s", name, c, 100 * main / hz / s, 100 * web / hz / s, sw / s
            if (fr != "-" && fr > 0) printf "  frames %5.1f/s  %5.1f ms CPU a frame\n", fr / s, 10 * c / (fr / s); else printf "  frames -\n"
        }' "$out.a" "$out.b"
}

typists=()
if [[ "$mode" == typing ]]; then
    # 10 keys/s and 60 cursor moves/s, as bench/desktop.sh drives it, on every display at once.
    script="$work/load.xdo"; : >"$script"
    for ((k = 0; k < (window + 5) * rounds * 10 + 50; k++)); do
        echo "key x" >>"$script"
        for ((j = 0; j < 6; j++)); do
            echo "mousemove $(( 600 + (k * 6 + j) * 7 % 700 )) $(( 300 + (k * 6 + j) * 3 % 400 ))" >>"$script"
            echo "sleep 0.0166" >>"$script"
        done
    done
    for d in "${displays[@]}"; do DISPLAY="$d" xdotool "$script" >/dev/null 2>&1 & typists+=($!); pids+=($!); done
    sleep 5
fi

for ((r = 1; r <= rounds; r++)); do
    echo "round $r (load $(cut -d' ' -f1 /proc/loadavg))"
    jobs_now=()
    for i in "${!names[@]}"; do measure "$i" >"$work/line$i" & jobs_now+=($!); done
    for job in "${jobs_now[@]}"; do wait "$job" || true; done
    for i in "${!names[@]}"; do
        cat "$work/line$i"
        kill -0 "${progs[$i]}" 2>/dev/null || { echo "${names[$i]} ended:"; tail -3 "$work/${names[$i]}.out"; }
    done
    if [[ -n "$shots" ]]; then
        for i in "${!names[@]}"; do
            DISPLAY="${displays[$i]}" import -window root "PNG24:$shots/${names[$i]}-$mode-$r.png" 2>/dev/null || true
        done
    fi
done
