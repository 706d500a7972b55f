#!/usr/bin/env bash
# Where a start goes, process by process: the program is started under `strace -f` on a display
# of its own (window manager ready, a named cat) and the steps every start passes through are
# printed in ms from the exec of the program, next to the window shown and the cat painted
# (bench/startwatch.c).
#
#   bench/startup-profile.sh [-n STARTS] [BIN]
#
#   -n STARTS  starts (default 1), one table each
#   BIN        the program (default $ZEPHLIN_BIN, else build-bench/zephlin)
#
# strace stops only at the traced calls (--seccomp-bpf), yet every step comes out later than
# without it: compare steps within a table, and builds with bench/startup.sh.
set -euo pipefail
starts=1
while (($#)); do
    case "$1" in
        -n) starts="$2"; shift 2 ;;
        -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option: $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/session.sh"
ZEPHLIN_BIN="${1:-${ZEPHLIN_BIN:-}}" need_program_and_tools strace Xvfb openbox dbus-daemon cc
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
cc -O2 -o "$work/startwatch" "$root/bench/startwatch.c" -lX11
start_session 541

# The steps, from the trace: "ms process step", one a line.
steps() {
    awk '
    function ms(t,   h) { split(t, h, ":"); return (h[1] * 3600 + h[2] * 60 + h[3]) * 1000 }
    function note_at(p, t, what) {
        if ((name[p], what) in seen) return
        seen[name[p], what] = 1
        printf "%8.0f  %-8s %s\n", t - t0, name[p], what
    }
    function note(p, what) { note_at(p, ms($2), what) }
    $3 ~ /^execve\(/ {
        if (!t0) { t0 = ms($2); name[$1] = "main"; note($1, "exec") }
        else if ($0 ~ /WebKitWebProcess/) { name[$1] = "web"; note($1, "exec") }
        else if ($0 ~ /WebKitNetworkProcess/) { name[$1] = "network"; note($1, "exec") }
        next
    }
    # Threads and spawned children report under their own ids: they start as their parent.
    # (A child may exec before the clone in its parent returns: a name it has stays.)
    /clone3?\(|clone3? resumed/ && / = [0-9]+$/ { if (($1 in name) && !($NF in name)) name[$NF] = name[$1]; next }
    !($1 in name) { next }
    /openat\(.*\.so[."]/ && !/ENOENT/ { last_lib[name[$1]] = ms($2); next }
    /X11-unix/ { if (name[$1] in last_lib) note_at($1, last_lib[name[$1]], "last library opened"); note($1, "X connection") }
    /egl_vendor\.d/ { note($1, "EGL display set-up starts (vendor files)") }
    /drirc\.d/ { note($1, "Mesa screen created (driver options read)") }
    /mesa_shader_cache/ { note($1, "shader cache opened (first GL context)") }
    /fonts\.conf/ { note($1, "fontconfig set-up starts") }
    /fontconfig\/[0-9a-f]+-le64\.cache/ { note($1, "font caches read") }
    ' "$1"
}

# Start 0 is not shown: the first GTK program on a new X server also probes its GL visuals.
for ((i = 0; i <= starts; i++)); do
    data="$work/app-$i" run="$work/run-$i"
    mkdir -p "$data/com.zephlin.desktop" "$run"; chmod 700 "$run"
    printf '{"catName":"Mochi"}' >"$data/com.zephlin.desktop/settings.json"
    # Under strace the window's pid is not the command's: it is found by its class.
    APPDATA="$data" XDG_RUNTIME_DIR="$run" "$work/startwatch" -w -v -t 20000 -c "$(basename "$bin")" -o "$work/out" -- \
        strace -f --seccomp-bpf -tt -e trace=execve,openat,connect,clone,clone3 -o "$work/trace" "$bin" \
        >"$work/watch" 2>"$work/steps"
    prog="$(head -1 "$work/watch")"
    sleep 1
    for p in $(tree "$prog"); do kill -KILL "$p" 2>/dev/null || true; done
    ((i)) || { rm -rf "$data" "$run"; continue; }
    # startwatch counts from its fork, the trace from the program's exec: within a few ms.
    echo "start $i (load $(cut -d' ' -f1 /proc/loadavg)), ms from exec:"
    {
        steps "$work/trace"
        awk '/viewable|painted/ { printf "%8.0f  %-8s window %s (X)\n", $1, "display", $3 }' "$work/steps"
    } | sort -n
    rm -rf "$data" "$run"
done
