# Sourced by the bench scripts: a display of their own and the program's process tree.

# Starts Xvfb (1920x1080x24) on the first free display from FIRST, a session bus unless NOBUS is
# given, and openbox; exports DISPLAY (and DBUS_SESSION_BUS_ADDRESS) and appends every process
# it starts to the caller's `pids`, which the caller's cleanup kills.
start_session() {
    local n bus_addr bus_pid started=""
    for n in $(seq "$1" $(($1 + 199))); do
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
        Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
        for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
        [[ -e /tmp/.X11-unix/X$n ]] && { export DISPLAY=":$n"; started=1; break; }
    done
    [[ -n "$started" ]] || { echo "no free display for Xvfb" >&2; exit 1; }
    if [[ "${2:-}" != NOBUS ]]; then
        read -r bus_addr bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd' ')
        pids+=("$bus_pid"); export DBUS_SESSION_BUS_ADDRESS="$bus_addr"
    fi
    openbox >/dev/null 2>&1 & pids+=($!)
    sleep 1
}

# The process and all its descendants (the web engine's processes), breadth first.
tree() {
    local all=("$1") queue=("$1") p c
    while ((${#queue[@]})); do
        p="${queue[0]}"; queue=("${queue[@]:1}")
        for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do all+=("$c"); queue+=("$c"); done
    done
    echo "${all[@]}"
}

# Sets `bin` to the program measured ($ZEPHLIN_BIN, else the Release build in build-bench) and
# stops with a clear message when it or one of the named tools is missing.
need_program_and_tools() {
    bin="${ZEPHLIN_BIN:-$root/build-bench/zephlin}"
    [[ -x "$bin" ]] || { echo "no zephlin binary at $bin: run 'make bench-desktop'" >&2; exit 1; }
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)" >&2; exit 1; }
    done
}
