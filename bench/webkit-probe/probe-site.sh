# Shared by the probe scripts (sourced): builds probe.c and lays out the main page's folder.
# Expects $here (this folder), $repo, $site and $work, and a cleanup trap of the caller.

build_probe() {
    gcc -O2 -o "$work/probe" "$here/probe.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
}

# web/ with the given drawing engine as cat.js and the name tag's font, in $site.
main_page_site() {
    for f in "$repo"/web/*; do ln -s "$f" "$site/"; done
    cp "$(realpath "$1")" "$site/cat.js"
    mkdir -p "$site/fonts"
    ln -s "$repo/tools/fonts/node_modules/@fontsource/space-grotesk/files/space-grotesk-latin-700-normal.woff2" "$site/fonts/space-grotesk-latin-700.woff2"
}
