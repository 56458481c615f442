#!/bin/sh
# Checks that every Debian package a configured build read is installed by
# scripts/install-deps.sh or pulled in by the dependencies of what it installs, so that
# a package present here only by chance cannot hide a missing install step.
#   check-install-closure.sh [--without PACKAGE]... BUILD_DIR
# --without takes a package out of the list first (to see that the check notices).
# Reads only the local dpkg database and apt lists: no network.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
without=" "
while [ "$#" -gt 1 ] && [ "$1" = --without ]; do
    without="$without$2 "
    shift 2
done
[ "$#" -eq 1 ] || { echo "usage: $0 [--without PACKAGE]... BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "install-closure: $cache not found: configure the build first" >&2; exit 2; }

list=""
for p in $("$src/scripts/install-deps.sh" --list); do
    case "$without" in *" $p "*) ;; *) list="$list $p" ;; esac
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The closure: every package the list installs, through Depends and Pre-Depends only.
# Virtual packages ("<name>") and the architecture suffix are dropped.
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances $list 2>/dev/null |
    awk '/^[^ <]/ { sub(/:.*/, ""); print }' | sort -u > "$tmp/closure"
for p in $list; do
    grep -qx "$p" "$tmp/closure" && continue
    if ! ls /var/lib/apt/lists/*_Packages* >/dev/null 2>&1; then
        echo "install-closure: the apt package lists are missing, so \"$p\" is unknown:" \
            "run apt-get update (scripts/install-deps.sh does when it installs)" >&2
    else
        echo "install-closure: scripts/install-deps.sh lists \"$p\", which apt does not know" >&2
    fi
    exit 2
done
# Essential packages are on every Debian system without being depended on.
dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" { print $1 }' >> "$tmp/closure"

# What the build read: each path-valued cache entry outside the source and build trees
# (package configs, found libraries, include directories, programs), not the install
# destinations. A list value (a;b) counts each of its parts.
awk -F '=' -v src="$src" -v build="$build" '
    /^[A-Za-z0-9_.+-]+:(PATH|FILEPATH)=\// {
        name = $1; sub(/:.*/, "", name)
        if (name ~ /^CMAKE_INSTALL_/) next
        value = substr($0, index($0, "=") + 1)
        n = split(value, parts, ";")
        for (i = 1; i <= n; i++) {
            p = parts[i]
            if (p == "" || p ~ /-NOTFOUND$/) continue
            if (index(p, src "/") == 1 || p == src || index(p, build "/") == 1) continue
            print name "\t" p
        }
    }' "$cache" > "$tmp/paths"

# The candidates for each path's owner, in order: the config file for a package config
# directory (a directory is shared by many packages), the path as it is, its target, and
# its other spelling under merged /usr. One dpkg -S call answers for all of them.
candidates() {
    path=$1
    if [ -d "$path" ]; then
        config=$(ls "$path"/*Config.cmake "$path"/*-config.cmake 2>/dev/null | head -n 1)
        [ -n "$config" ] && path=$config
    fi
    printf '%s\n' "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"
}
while IFS="$(printf '\t')" read -r name path; do
    candidates "$path" | sed "s|^|$name\t$path\t|"
done < "$tmp/paths" > "$tmp/candidates"
cut -f 3 "$tmp/candidates" | sort -u | tr '\n' '\0' |
    xargs -0 dpkg -S 2>/dev/null | grep -v '^diversion by ' |
    awk '{ i = index($0, ": /"); owners = substr($0, 1, i - 1); gsub(/:[a-z0-9]+/, "", owners)
           gsub(/, /, " ", owners); print substr($0, i + 2) "\t" owners }' > "$tmp/owned" || true

# The owners of a path: those of its first candidate that dpkg knows, one a line.
owners() {
    awk -F '\t' -v name="$1" -v path="$2" '
        FNR == NR { if (!($1 in owner)) owner[$1] = $2; next }
        $1 == name && $2 == path && !done && ($3 in owner) { print owner[$3]; done = 1 }' \
        "$tmp/owned" "$tmp/candidates" | tr ' ' '\n' | grep .
}

status=0
: > "$tmp/missing"
while IFS="$(printf '\t')" read -r name path; do
    if ! found=$(owners "$name" "$path"); then
        echo "install-closure: $name = $path belongs to no Debian package"
        status=1
        continue
    fi
    if ! printf '%s\n' "$found" | grep -qxF -f "$tmp/closure"; then
        owner_list=$(echo $found | sed 's/ /, /g')
        echo "install-closure: $name = $path comes from $owner_list, which scripts/install-deps.sh neither installs nor pulls in"
        echo "$found" | head -n 1 >> "$tmp/missing"
        status=1
    fi
done < "$tmp/paths"

checked=$(wc -l < "$tmp/paths")
if [ "$status" -ne 0 ]; then
    if [ -s "$tmp/missing" ]; then
        echo "install-closure: add to scripts/install-deps.sh: $(sort -u "$tmp/missing" | tr '\n' ' ')"
    fi
    exit 1
fi
echo "install-closure: all $checked paths the build read come from packages that scripts/install-deps.sh installs"
