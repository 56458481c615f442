#!/bin/sh
# Passes when the install-closure check, given the list without PACKAGE, fails and names
# PACKAGE as the one to add: the check must notice a gap that this machine papers over.
#   expect-missing.sh PACKAGE BUILD_DIR
set -u
pkg=$1
out=$("$(dirname "$0")/../../scripts/check-install-closure.sh" --without "$pkg" "$2" 2>&1)
rc=$?
printf '%s\n' "$out"
if [ "$rc" -ne 1 ]; then
    echo "expect-missing: the check ended with $rc without $pkg, not 1" >&2
    exit 1
fi
if ! printf '%s\n' "$out" | grep -q "^install-closure: add to scripts/install-deps.sh:.* $pkg\( \|$\)"; then
    echo "expect-missing: the check did not name $pkg" >&2
    exit 1
fi
