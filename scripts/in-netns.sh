#!/bin/sh
# Runs a command inside a private network namespace that holds only loopback,
# with multicast routed onto it, so that scans and simulated cameras never
# reach the real network. Works for root and for normal users.
set -e
if [ "${CDAS_IN_NETNS:-}" != 1 ]; then
    if ! unshare --user --map-root-user --net true 2>/dev/null; then
        echo "in-netns: cannot create a private network namespace (unshare --user --net failed)" >&2
        exit 77
    fi
    CDAS_IN_NETNS=1 exec unshare --user --map-root-user --net "$0" "$@"
fi
ip link set lo up
ip link set lo multicast on
ip route replace 224.0.0.0/4 dev lo src 127.0.0.1
ip -6 route add ff00::/8 dev lo table local 2>/dev/null || ip -6 route add ff00::/8 dev lo 2>/dev/null || true
exec "$@"
