#!/usr/bin/env bash
# How a page's web process grows in a bare WebKitGTK window (probe.c, software path, no
# compositing): loads URL (a file of bench/webkit-probe, or the main page under the stub shell
# and driver.js when URL is "main?QUERY") and prints the web process's USS and anonymous
# private memory every INTERVAL seconds, then the growth from the first sample to the last.
#
#   bench/webkit-probe/memory.sh URL [SECONDS] [INTERVAL] [CAT_JS]
#
#   bench/webkit-probe/memory.sh "leaks.html?case=ripple-new" 100 20
#   bench/webkit-probe/memory.sh "main?merit=200" 100 20 build/web/cat.js
set -euo pipefail
url="$1"; seconds="${2:-100}"; interval="${3:-20}"; cat_js="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"; repo="$(cd "$here/../.." && pwd)"
source "$repo/bench/session.sh"
source "$here/probe-site.sh"
site="$(mktemp -d)"; work="$(mktemp -d)"; pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$site" "$work"; }
trap cleanup EXIT
build_probe
scripts=()
if [[ "$url" == main* ]]; then
    [[ -n "$cat_js" ]] || { echo "the main page needs a CAT_JS" >&2; exit 2; }
    main_page_site "$cat_js"
    page="file://$site/index.html?${url#main?}"
    scripts=("$repo/tests/pages/fixtures/main-stub-shell.js" "$here/driver.js")
else
    page="file://$here/$url"
fi
start_session 901 NOBUS
"$work/probe" "$page" 396 402 "${scripts[@]}" >"$work/out" 2>&1 & prog=$!
pids=("$prog" "${pids[@]}")
web=""
for _ in $(seq 100); do web=$(pgrep -P "$prog" -x WebKitWebProces | head -1 || true); [[ -n "$web" ]] && break; sleep 0.1; done
[[ -n "$web" ]] || { echo "no web process:"; cat "$work/out"; exit 1; }
sleep 8
sample() {
    awk '/^[0-9a-f]+-[0-9a-f]+ / { anon = (NF < 6) } /^Private_(Clean|Dirty):/ { uss += $2; if (anon) a += $2 }
        END { printf "%.1f %.1f", uss / 1024, a / 1024 }' /proc/"$web"/smaps
}
first="$(sample)"; echo "0 s: web USS / anon $first MB"
for ((s = interval; s <= seconds; s += interval)); do
    sleep "$interval"
    kill -0 "$web" 2>/dev/null || { echo "the web process ended:"; cat "$work/out"; exit 1; }
    last="$(sample)"; echo "$s s: web USS / anon $last MB"
done
grep -m3 "probe error" "$work/out" || true
awk -v a="$first" -v b="$last" -v u="$url" -v l="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN { split(a, x, " "); split(b, y, " ");
    printf "%s (load %s): web USS %+.1f MB, anon %+.1f MB over the run\n", u, l, y[1] - x[1], y[2] - x[2] }'
