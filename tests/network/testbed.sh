#!/bin/bash
# A test bed of real interfaces, built in network namespaces of its own: the tool's host and
# camera hosts on a local bridge, a router, and two routed subnets of camera hosts behind it,
# each host with IPv4, a global IPv6 and a link-local IPv6 address and a camera-sim serving one
# camera on them. smcroute forwards the probe group from the tool's subnet into the first routed
# subnet only; one link of that subnet runs through vde's wirefilter with a delay. Then the
# cases (tst_testbed) run in the tool's namespace. Everything the bed makes is removed on exit,
# whatever ended it. Root only; exit code 77 (skipped) where namespaces cannot be made.
#
#   testbed.sh --sim PATH --cases PATH [--hosts N] [-- test arguments]
# CDAS_GROUPRELAY names tb-grouprelay, used where the kernel has no multicast routing.
set -u
HOSTS=20
SIM=""
CASES=""
while [ $# -gt 0 ]; do
    case "$1" in
    --hosts) HOSTS="$2"; shift 2 ;;
    --sim) SIM="$2"; shift 2 ;;
    --cases) CASES="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "testbed: unknown option $1" >&2; exit 2 ;;
    esac
done
case "$HOSTS" in '' | *[!0-9]*) echo "testbed: --hosts takes a number" >&2; exit 2 ;; esac
[ "$HOSTS" -ge 8 ] && [ "$HOSTS" -le 240 ] || { echo "testbed: --hosts between 8 and 240" >&2; exit 2; }
[ -x "$SIM" ] && [ -x "$CASES" ] || { echo "testbed: --sim and --cases name the programs" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
    echo "testbed: needs root for its namespaces; skipped" >&2
    exit 77
fi
# A mount namespace of its own: /run/netns here is the bed's alone (which works inside the
# suite's user namespace too), and the namespaces go with it however the run ends.
if [ "${CDAS_TESTBED_MOUNTS:-}" != 1 ]; then
    CDAS_TESTBED_MOUNTS=1 exec unshare --mount --propagation private "$0" --hosts "$HOSTS" \
        --sim "$SIM" --cases "$CASES" -- "$@"
fi
mkdir -p /run/netns
mount -t tmpfs -o mode=0755 cdas-testbed /run/netns ||
    { echo "testbed: cannot mount a private /run/netns; skipped" >&2; exit 77; }
for tool in ip smcrouted smcroutectl vde_switch wirefilter nft; do
    command -v "$tool" > /dev/null || { echo "testbed: $tool missing (scripts/install-deps.sh)" >&2; exit 77; }
done

P="cdtb$$"        # every namespace, file and daemon of this run carries it
DIR=$(mktemp -d "/tmp/$P.XXXXXX")
NAMESPACES=()
PIDS=()

cleanup() {
    local pid ns
    for pid in "${PIDS[@]}"; do kill "$pid" 2> /dev/null; done
    for f in "$DIR"/*.pid; do
        [ -f "$f" ] && kill "$(cat "$f")" 2> /dev/null
    done
    sleep 0.3
    for pid in "${PIDS[@]}"; do kill -9 "$pid" 2> /dev/null; done
    for f in "$DIR"/*.pid; do
        [ -f "$f" ] && kill -9 "$(cat "$f")" 2> /dev/null
    done
    # Whatever still runs inside a namespace of the bed goes with it.
    for ns in "${NAMESPACES[@]}"; do
        for pid in $(ip netns pids "$ns" 2> /dev/null); do kill -9 "$pid" 2> /dev/null; done
        ip netns delete "$ns" 2> /dev/null
    done
    rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() { echo "testbed: $*" >&2; exit 1; }
in_ns() { local ns="$1"; shift; ip netns exec "$ns" "$@"; }
new_ns() {
    ip netns add "$1" || fail "cannot make namespace $1"
    NAMESPACES+=("$1")
    in_ns "$1" ip link set lo up
}

# Subnet 0 is the tool's own; 1 gets the probe group forwarded; 2 is reached by range only.
LOCAL=$((HOSTS / 4)); [ "$LOCAL" -lt 2 ] && LOCAL=2
FIRST=$(((HOSTS - LOCAL + 1) / 2))
SECOND=$((HOSTS - LOCAL - FIRST))
COUNTS=("$LOCAL" "$FIRST" "$SECOND")
R="$P-r"
T="$P-t"
new_ns "$R"
new_ns "$T"
in_ns "$R" sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
for s in 0 1 2; do
    in_ns "$R" ip link add "br$s" type bridge mcast_snooping 0
    in_ns "$R" ip addr add "198.18.$s.1/24" dev "br$s"
    in_ns "$R" ip addr add "2001:db8:$s::1/64" nodad dev "br$s"
    in_ns "$R" ip link set "br$s" up
done

# Joins namespace $1 to bridge br$2 by a veth pair; the host side is eth0.
attach() {
    local ns="$1" subnet="$2" side="$3"
    ip link add "$side" netns "$R" type veth peer name eth0 netns "$ns" || fail "veth $side"
    in_ns "$R" ip link set "$side" master "br$subnet" up
}
# The delayed link: a tap on each side joined through wirefilter, 100 ms +- 20 ms each way.
attach_delayed() {
    local ns="$1" subnet="$2" side="$3"
    in_ns "$R" vde_switch -d -s "$DIR/$side.sw-r" -t "$side" -p "$DIR/$side-r.pid" > /dev/null ||
        fail "vde_switch on the router side"
    in_ns "$ns" vde_switch -d -s "$DIR/$side.sw-h" -t eth0 -p "$DIR/$side-h.pid" > /dev/null ||
        fail "vde_switch on the host side"
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        [ -S "$DIR/$side.sw-r/ctl" ] && [ -S "$DIR/$side.sw-h/ctl" ] && break
        sleep 0.1
    done
    wirefilter -v "$DIR/$side.sw-r:$DIR/$side.sw-h" -d 100+20 --daemon \
        --pidfile "$DIR/$side-w.pid" || fail "wirefilter"
    in_ns "$R" ip link set "$side" master "br$subnet" up
}

attach "$T" 0 tool
in_ns "$T" ip addr add 198.18.0.2/24 dev eth0
in_ns "$T" ip addr add 2001:db8:0::2/64 nodad dev eth0
in_ns "$T" ip link set eth0 up
in_ns "$T" ip route add default via 198.18.0.1
in_ns "$T" ip -6 route add default via 2001:db8:0::1

LAYOUT="$DIR/layout.txt"
: > "$LAYOUT"
for s in 0 1 2; do
    for ((i = 0; i < COUNTS[s]; ++i)); do
        ns="$P-s$s-$i"
        side="c$s-$i"
        new_ns "$ns"
        host=$((10 + i))
        v4="198.18.$s.$host"
        v6=$(printf '2001:db8:%d::%x' "$s" "$host")
        ll=$(printf 'fe80::%x' "$host")
        delayed=0
        if [ "$s" = 1 ] && [ "$i" = 0 ]; then
            attach_delayed "$ns" "$s" "$side"
            delayed=1
        else
            attach "$ns" "$s" "$side"
        fi
        in_ns "$ns" ip addr add "$v4/24" dev eth0
        in_ns "$ns" ip addr add "$v6/64" nodad dev eth0
        in_ns "$ns" ip addr add "$ll/64" nodad dev eth0
        in_ns "$ns" ip link set eth0 up
        in_ns "$ns" ip route add default via "198.18.$s.1"
        in_ns "$ns" ip -6 route add default via "2001:db8:$s::1"
        # One camera on the host's IPv4 address; the local subnet's first hosts also serve
        # cameras on their global and link-local IPv6 addresses, each its own serial.
        # Every second camera has passwords of its own: a mixed fleet.
        pw=admin
        adm=admin
        [ $((i % 2)) = 1 ] && pw="pw-$s-$i" && adm="adm-$s-$i"
        args=(--allow-external --log-requests --cameras 1 --address-base "$v4"
              --serial "0:TB$s-$i" --password "0:$pw" --admin-password "0:$adm")
        # The local subnet's second camera answers to the answer group, the rest to the sender.
        [ "$s" = 0 ] && [ "$i" = 1 ] && args+=(--answer-to group)
        # The third reads updates slowly, so that the firewall can cut it off in the middle.
        [ "$s" = 0 ] && [ "$i" = 2 ] && args+=(--fault 0:update-rate=65536)
        in_ns "$ns" "$SIM" "${args[@]}" > "$DIR/$ns.log" 2>&1 &
        PIDS+=($!)
        echo "camera TB$s-$i $v4 $s $DIR/$ns.log $pw $adm $delayed $ns" >> "$LAYOUT"
        if [ "$s" = 0 ] && [ "$i" -lt 2 ]; then
            in_ns "$ns" "$SIM" --allow-external --log-requests --cameras 0 \
                --ipv6-address "$v6" --ipv6-address "$ll%eth0" --serial "0:TB6-$i" \
                --serial "1:TBL-$i" > "$DIR/$ns-6.log" 2>&1 &
            PIDS+=($!)
            echo "camera TB6-$i $v6 $s $DIR/$ns-6.log admin admin 0 $ns" >> "$LAYOUT"
            echo "camera TBL-$i $ll%eth0 $s $DIR/$ns-6.log admin admin 0 $ns" >> "$LAYOUT"
        fi
    done
done
echo "counts $LOCAL $FIRST $SECOND" >> "$LAYOUT"

cat > "$DIR/smcroute.conf" << CONF
phyint br0 enable
phyint br1 enable
mroute from br0 group 239.192.13.230 to br1
mroute from br0 group ff18::cada:dee0 to br1
CONF
# smcroute where the kernel routes multicast; without CONFIG_IP_MROUTE (no /proc/net/ip_mr_vif)
# the bed's own relay does the same forwarding from user space.
if in_ns "$R" test -e /proc/net/ip_mr_vif; then
    in_ns "$R" smcrouted -n -N -f "$DIR/smcroute.conf" -u "$DIR/smcroute.sock" \
        -P "$DIR/smcroute.pid" -l err > "$DIR/smcroute.log" 2>&1 &
    PIDS+=($!)
    echo "testbed: smcroute forwards the probe group into subnet 1"
elif [ -x "${CDAS_GROUPRELAY:-}" ]; then
    in_ns "$R" "$CDAS_GROUPRELAY" br0 br1 239.192.13.230 ff18::cada:dee0 4800 \
        > "$DIR/relay.log" 2>&1 &
    PIDS+=($!)
    echo "testbed: this kernel routes no multicast; tb-grouprelay forwards the probe group into subnet 1"
else
    fail "the kernel routes no multicast and CDAS_GROUPRELAY names no relay"
fi

# Every camera says ready before the cases start.
expected=$(grep -c '^camera' "$LAYOUT")
started=$(date +%s)
while :; do
    ready=$(cat "$DIR"/*.log 2> /dev/null | grep -c '^ready')
    sims=$(ls "$DIR"/"$P"-s*.log | wc -l)
    [ "$ready" -ge "$sims" ] && break
    [ $(($(date +%s) - started)) -gt 60 ] && { tail -n 3 "$DIR"/*.log >&2; fail "cameras did not start"; }
    sleep 0.2
done
echo "testbed: $HOSTS camera hosts ($LOCAL local, $FIRST in the multicast-routed subnet, $SECOND behind the router only), $expected cameras, up in $(($(date +%s) - started)) s"

CDAS_TESTBED="$LAYOUT" CDAS_TESTBED_PREFIX="$P" CDAS_TESTBED_DIR="$DIR" QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES='*.debug=false' in_ns "$T" "$CASES" "$@"
