#!/usr/bin/env bash
# Start-up of two builds side by side: start → window shown → cat painted, from the display's
# own events (bench/startwatch.c), the builds started in turn so that both see the same load.
#
#   bench/startup.sh [-n STARTS] [-f] [-v] BIN_A [BIN_B]
#
#   -n STARTS  starts of each build (default 6)
#   -f         a fresh Xvfb, bus and openbox for every start (pays what the first GTK program
#              of an X session pays); default: one display for all starts
#   -v         print the watcher's steps too
#
# Each start gets its own data folder with a named cat (no first-run window), runs until the
# cat is painted (or 15 s), then the program and its web processes are ended. Prints one line
# per start ("A|B shown_ms painted_ms load") and the range of each build.
set -euo pipefail
starts=6 fresh="" verbose=""
while (($#)); do
    case "$1" in
        -n) starts="$2"; shift 2 ;;
        -f) fresh=1; shift ;;
        -v) verbose=-v; shift ;;
        -*) echo "unknown option: $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
(($# >= 1)) || { sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
bins=("$@")
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/session.sh"
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
cc -O2 -o "$work/startwatch" "$root/bench/startwatch.c" -lX11

end_session() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; pids=(); sleep 0.5; }
[[ -n "$fresh" ]] || start_session 501

one_start() {
    local bin="$1" data="$work/app-$RANDOM" run="$work/run-$RANDOM" out prog
    mkdir -p "$data/com.zephlin.desktop" "$run"; chmod 700 "$run"
    printf '{"catName":"Mochi"}' >"$data/com.zephlin.desktop/settings.json"
    [[ -n "$fresh" ]] && start_session 501
    APPDATA="$data" XDG_RUNTIME_DIR="$run" "$work/startwatch" -w $verbose -t 15000 -o "$work/out" -- "$bin" >"$work/watch"
    prog="$(head -1 "$work/watch")"
    out="$(sed -n 2p "$work/watch")"
    for p in $(tree "$prog"); do kill -KILL "$p" 2>/dev/null || true; done
    [[ -n "$fresh" ]] && end_session
    rm -rf "$data" "$run"
    echo "$out"
}

for ((i = 0; i < starts; i++)); do
    for k in "${!bins[@]}"; do
        label=$(printf "\\x$(printf %x $((65 + k)))")
        echo "$label $(one_start "${bins[$k]}") $(cut -d' ' -f1 /proc/loadavg)" | tee -a "$work/all"
        sleep 1
    done
done
awk '{ n[$1]++; if (!($1 in s0) || $2 < s0[$1]) s0[$1] = $2; if ($2 > s1[$1]) s1[$1] = $2;
       if (!($1 in p0) || $3 < p0[$1]) p0[$1] = $3; if ($3 > p1[$1]) p1[$1] = $3 }
     END { for (k in n) printf "%s: %d starts, shown %d–%d ms, painted %d–%d ms\n", k, n[k], s0[k], s1[k], p0[k], p1[k] }' \
    "$work/all" | sort
