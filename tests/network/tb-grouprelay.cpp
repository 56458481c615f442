// The test bed's stand-in for a multicast router where the kernel has none (no
// CONFIG_IP_MROUTE, so smcroute cannot install routes): takes the probe group's datagrams that
// arrive on one interface and sends them on another with the time to live one lower, under the
// sender's own address and port, so the cameras behind it answer the tool itself. A datagram
// whose time to live is 1 is not forwarded, as a router would not.
//
//   tb-grouprelay IN_INTERFACE OUT_INTERFACE GROUP4 GROUP6 PORT

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set once in main before the sockets are opened and just read from then on, by both the listeners
// and forward.
unsigned inIndex = 0;
unsigned outIndex = 0;
int port = 0;
in_addr group4{};
in6_addr group6{};

// Opens the IPv4 socket for the group on the in interface, or returns -1, on which main gives up.
int listener4()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // With this and the next option each datagram comes with its time to live and its arrival
    // interface as control messages. relayOne cannot decide without them.
    setsockopt(s, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    // Bound to the group's address, the socket gets datagrams sent to the group and not those sent
    // to the port at one of the host's own addresses.
    any.sin_addr = group4;
    if (bind(s, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
        return -1;
    ip_mreqn join{};
    join.imr_multiaddr = group4;
    // Joining by interface index makes the kernel ask for the group on the in interface, whatever
    // the routing table would choose.
    join.imr_ifindex = int(inIndex);
    if (setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0)
        return -1;
    return s;
}

int listener6()
{
    const int s = socket(AF_INET6, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Keeps this socket to IPv6, so it stays out of the way of the IPv4 one on the same port.
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    setsockopt(s, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
    setsockopt(s, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(port);
    any.sin6_addr = group6;
    if (bind(s, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
        return -1;
    ipv6_mreq join{};
    join.ipv6mr_multiaddr = group6;
    join.ipv6mr_interface = inIndex;
    if (setsockopt(s, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &join, sizeof join) != 0)
        return -1;
    return s;
}

// Sends data to the group on the out interface as from (the original sender), hops left.
void forward(int family, const sockaddr *from, socklen_t fromLength, const char *data,
             ssize_t length, int hops)
{
    // Every datagram gets a socket of its own, because the address to bind is that of its sender.
    const int s = socket(family, SOCK_DGRAM, 0);
    const int on = 1;
    const int off = 0;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET) {
        // Allows binding to an address that does not belong to this host. Setting it takes network
        // privileges; without them the bind below fails for a foreign sender and nothing is sent.
        setsockopt(s, IPPROTO_IP, IP_TRANSPARENT, &on, sizeof on);
        ip_mreqn out{};
        out.imr_ifindex = int(outIndex);
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops);
        // Keeps the copy from being handed back to members of the group on this host.
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off);
    } else {
        setsockopt(s, IPPROTO_IPV6, IPV6_TRANSPARENT, &on, sizeof on);
        setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_IF, &outIndex, sizeof outIndex);
        setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
        setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &off, sizeof off);
    }
    // The bind is what puts the sender's address and port on the outgoing datagram, so that
    // answers go to the sender and not to the relay.
    if (bind(s, from, fromLength) == 0) {
        if (family == AF_INET) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr = group4;
            sendto(s, data, size_t(length), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        } else {
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(port);
            to.sin6_addr = group6;
            sendto(s, data, size_t(length), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        }
    }
    close(s);
}

void relayOne(int s, int family)
{
    char data[2048];
    char control[512];
    sockaddr_storage from{};
    iovec io{data, sizeof data};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    // On entry this is the room for control messages; recvmsg replaces it with the length used,
    // which the loop below goes by.
    message.msg_controllen = sizeof control;
    const ssize_t length = recvmsg(s, &message, 0);
    if (length <= 0)
        return;
    // Stays at -1 if no time to live was delivered, and such a datagram is then dropped like one
    // with too few hops.
    int hops = -1;
    unsigned arrivedOn = 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
            std::memcpy(&hops, CMSG_DATA(c), sizeof hops);
        else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
            arrivedOn = unsigned(reinterpret_cast<in_pktinfo *>(CMSG_DATA(c))->ipi_ifindex);
        else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)
            std::memcpy(&hops, CMSG_DATA(c), sizeof hops);
        else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO)
            arrivedOn = reinterpret_cast<in6_pktinfo *>(CMSG_DATA(c))->ipi6_ifindex;
    }
    // Joining on one interface does not by itself keep out group datagrams that reach the host on
    // another, so the arrival interface is compared here. A time to live of 2 goes on as 1, while
    // 1 ends here.
    if (arrivedOn != inIndex || hops <= 1)
        return;
    // recvmsg has set the name length to the size of the sender's address, which differs between
    // IPv4 and IPv6 and is the length that bind needs.
    forward(family, reinterpret_cast<sockaddr *>(&from), message.msg_namelen, data, length,
            hops - 1);
}

} // namespace

// Returns 2 for wrong arguments and 1 when a socket or poll fails; otherwise it relays until it is
// stopped.
int main(int argc, char *argv[])
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s IN OUT GROUP4 GROUP6 PORT\n", argv[0]);
        return 2;
    }
    inIndex = if_nametoindex(argv[1]);
    outIndex = if_nametoindex(argv[2]);
    port = std::atoi(argv[5]);
    // An unknown interface name gives index 0, and a port that is not a number becomes 0 in atoi,
    // so both are refused here.
    if (!inIndex || !outIndex || inet_pton(AF_INET, argv[3], &group4) != 1 ||
        inet_pton(AF_INET6, argv[4], &group6) != 1 || port <= 0 || port > 65535) {
        std::fprintf(stderr, "%s: bad arguments\n", argv[0]);
        return 2;
    }
    // The listeners read the variables set above, so they cannot be opened any earlier.
    pollfd fds[2] = {{listener4(), POLLIN, 0}, {listener6(), POLLIN, 0}};
    if (fds[0].fd < 0 || fds[1].fd < 0) {
        std::perror("tb-grouprelay");
        return 1;
    }
    // Printed once both groups are joined, so it can serve as the sign that the relay is ready.
    // The flush matters when the output is a pipe, where the line would otherwise stay in the
    // buffer.
    std::printf("relaying\n");
    std::fflush(stdout);
    for (;;) {
        // A timeout of -1 waits as long as it takes.
        if (poll(fds, 2, -1) < 0)
            return 1;
        // One datagram per socket and round is enough: if more are waiting, the next poll returns
        // at once.
        if (fds[0].revents & POLLIN)
            relayOne(fds[0].fd, AF_INET);
        if (fds[1].revents & POLLIN)
            relayOne(fds[1].fd, AF_INET6);
    }
}
