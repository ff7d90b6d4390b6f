# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Shared by big-tree.sh and root-walk.sh (sourced, not run): finding the build, installing what
# is missing, and running one command under a time limit with its wall time and peak memory.

# Installs the Debian packages that are not yet installed.
install_missing() {
    local missing=() p sudo=
    [ "$(id -u)" = 0 ] || sudo=sudo
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' ||
            missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        $sudo apt-get update -q
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
    fi
}

# Builds the given targets in $BUILD, configuring it first (Release) when it is not yet.
build_targets() {
    if [ ! -f "$BUILD/build.ninja" ]; then
        local ui=OFF
        dpkg-query -W -f='${Status}\n' qt6-base-dev 2>/dev/null | grep -q '^install ok installed' && ui=ON
        cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_BUILD_UI=$ui
    fi
    cmake --build "$BUILD" -j2 --target "$@"
}

# run_limited LIMIT BASE CMD...
# Runs CMD with at most LIMIT seconds (then TERM, and KILL 5 s later), its standard output
# counted in lines. Sets M_SECONDS, M_PEAK_KB (GNU time's maximum resident set size, of CMD and
# whatever it waited for), M_LINES, M_STATUS (CMD's exit status, 124 or 137 when stopped) and
# M_ENDED (1 when it ended by itself). Its error output and time's report go to BASE.err and
# BASE.time; with KEEP_OUTPUT=1 its output goes to BASE.out.
# shellcheck disable=SC2034 # the M_ variables are read by the scripts that source this
run_limited() {
    local limit=$1 base=$2
    shift 2
    if [ "${KEEP_OUTPUT:-0}" = 1 ]; then
        /usr/bin/time -o "$base.time" -f '%e %M %x' timeout -k 5 "$limit" "$@" \
            >"$base.out" 2>"$base.err" || true
        M_LINES=$(wc -l <"$base.out")
    else
        M_LINES=$({ /usr/bin/time -o "$base.time" -f '%e %M %x' timeout -k 5 "$limit" "$@" \
            2>"$base.err" || true; } | wc -l)
    fi
    read -r M_SECONDS M_PEAK_KB M_STATUS < <(tail -n 1 "$base.time")
    M_ENDED=1
    case "$M_STATUS" in 124 | 137) M_ENDED=0 ;; esac
}

# Seconds as the tables show them: the time, or "did not end in N s".
shown_seconds() {
    if [ "$M_ENDED" = 1 ]; then printf '%.2f' "$M_SECONDS"; else printf 'did not end in %s s' "$1"; fi
}

mib() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }
