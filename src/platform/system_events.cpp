/*
 * Turns two sources, logind's sleep signal and rtnetlink route messages, into Qt signals. The
 * constructor subscribes to both, and either can fail without stopping the other. A wake is passed
 * on at once. Route messages go a longer way: the notifier fires, the socket is read until empty,
 * messages are filtered for default routes, and a match starts the timer whose timeout emits the
 * signal. Outside Linux the route code is compiled out.
 */
#include "platform/system_events.h"

#include <QDBusConnection>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_LINUX
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// Whether one route message (its header, then the message) is about a
// default route of the main table. Read by hand rather than with the
// kernel's macros, which mix signed and unsigned lengths.
bool isDefaultRoute(const char *message, size_t length)
{
    // Copied out rather than cast, since a char buffer promises no alignment for the struct. The
    // caller has already checked that a whole header is there.
    nlmsghdr header;
    std::memcpy(&header, message, sizeof(header));
    if (header.nlmsg_type != RTM_NEWROUTE && header.nlmsg_type != RTM_DELROUTE)
        return false;
    const size_t routeAt = NLMSG_ALIGN(sizeof(nlmsghdr));
    if (length < routeAt + sizeof(rtmsg))
        return false;
    rtmsg route;
    std::memcpy(&route, message + routeAt, sizeof(route));
    if (route.rtm_dst_len != 0 || (route.rtm_family != AF_INET && route.rtm_family != AF_INET6))
        return false;
    quint32 table = route.rtm_table;
    // RT_TABLE_MAIN fits the byte, but a table given as an attribute wins.
    for (size_t at = routeAt + NLMSG_ALIGN(sizeof(rtmsg)); at + sizeof(rtattr) <= length;) {
        rtattr attribute;
        std::memcpy(&attribute, message + at, sizeof(attribute));
        // A length below the attribute's own header, such as 0, would keep the loop from
        // advancing; one past the end would read outside the message.
        if (size_t(attribute.rta_len) < sizeof(rtattr) || at + attribute.rta_len > length)
            break;
        if (attribute.rta_type == RTA_TABLE && size_t(attribute.rta_len) >= RTA_LENGTH(sizeof(quint32)))
            std::memcpy(&table, message + at + RTA_LENGTH(0), sizeof(table));
        // Attributes are padded to 4 bytes: a length of 6 moves on by 8.
        at += RTA_ALIGN(attribute.rta_len);
    }
    return table == RT_TABLE_MAIN;
}
#endif

} // namespace

SystemEvents::SystemEvents(QObject *parent, std::chrono::milliseconds debounce) : QObject(parent)
{
    // Each start() begins the wait anew: with 1000 ms, matches at 0, 400 and 900 ms give one
    // signal at about 1900 ms.
    m_settle.setSingleShot(true);
    m_settle.setInterval(debounce);
    connect(&m_settle, &QTimer::timeout, this, &SystemEvents::defaultRouteChanged);

    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected())
        m_watchesSleep = bus.connect(QStringLiteral("org.freedesktop.login1"),
                                     QStringLiteral("/org/freedesktop/login1"),
                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                     QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    openRouteSocket();
}

SystemEvents::~SystemEvents()
{
    // The notifier watches the descriptor, so it has to go before the descriptor is closed.
    m_routeNotifier.reset();
#ifdef Q_OS_LINUX
    if (m_routeSocket >= 0)
        ::close(m_routeSocket);
#endif
}

void SystemEvents::onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        emit resumed();
}

void SystemEvents::openRouteSocket()
{
#ifdef Q_OS_LINUX
    // Non-blocking, because readRoutes() reads until the socket is empty and would otherwise hang
    // the event loop there.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return;
    }
    // Set only once bind has succeeded, so that watchesRoutes() stays false after a failure.
    m_routeSocket = fd;
    m_routeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_routeNotifier.get(), &QSocketNotifier::activated, this, &SystemEvents::readRoutes);
#endif
}

void SystemEvents::readRoutes()
{
#ifdef Q_OS_LINUX
    char buffer[16384];
    bool changed = false;
    for (;;) {
        const ssize_t size = ::recv(m_routeSocket, buffer, sizeof(buffer), 0);
        if (size < 0) {
            // ENOBUFS: the kernel dropped messages; one of them may have
            // been about the default route.
            changed = changed || errno == ENOBUFS;
            if (errno == EINTR || errno == ENOBUFS)
                continue;
            break; // EAGAIN: read to the end
        }
        if (size == 0)
            break;
        // One datagram can carry several messages, each starting at an aligned offset.
        for (size_t at = 0; at + sizeof(nlmsghdr) <= size_t(size);) {
            nlmsghdr header;
            std::memcpy(&header, buffer + at, sizeof(header));
            if (header.nlmsg_len < sizeof(nlmsghdr) || at + header.nlmsg_len > size_t(size))
                break;
            changed = changed || isDefaultRoute(buffer + at, header.nlmsg_len);
            at += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
    if (changed)
        m_settle.start(); // again: the burst goes on
#endif
}
