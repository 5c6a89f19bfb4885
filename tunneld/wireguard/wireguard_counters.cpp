/*
 * Obtains a tunnel's traffic counters from one of two text sources and reduces them to a single
 * WireGuardCounters. read() picks the source: the control socket's key=value answer goes through
 * fromUapi(), the output of `wg show` through fromDump(). Both parsers feed addPeer() peer by peer
 * and return nothing rather than partial sums when a number does not parse.
 */
#include "wireguard/wireguard_counters.h"

#include "command.h"

#include <QFile>
#include <QList>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace wgcounters {

namespace {

// Bounds each single wait for more data, not the whole exchange.
constexpr int controlLimitMs = 1000;
// Checked before each read, so a reply can end up to one buffer, less a byte, above it.
constexpr qsizetype replyLimit = 1024 * 1024;

// Bytes add up while the handshake keeps the newest: peers at 0 and 1700000000 give 1700000000, so
// one peer that answered is enough to make the result non-zero.
void addPeer(WireGuardCounters &sum, quint64 rx, quint64 tx, qint64 handshake, const QString &endpoint,
             bool first)
{
    sum.rxBytes += rx;
    sum.txBytes += tx;
    sum.lastHandshake = std::max(sum.lastHandshake, handshake);
    if (first)
        sum.endpoint = endpoint;
}

// Reads until the blank line that ends a control socket answer, within the
// limit; empty when the socket cannot be reached or stays silent.
QByteArray askControlSocket(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    // A path that fills sun_path exactly is refused too, which keeps a terminating zero from the
    // zeroed struct behind the copied bytes.
    if (size_t(bytes.size()) >= sizeof(address.sun_path))
        return {};
    address.sun_family = AF_UNIX;
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    QByteArray reply;
    static constexpr char request[] = "get=1\n\n";
    // The length leaves out the literal's terminating zero, and MSG_NOSIGNAL turns a closed peer
    // into a failed send instead of a SIGPIPE that could end the process.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
        ::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL) == ssize_t(sizeof(request) - 1)) {
        pollfd waiting{fd, POLLIN, 0};
        char buffer[4096];
        while (!reply.endsWith("\n\n") && reply.size() < replyLimit &&
               ::poll(&waiting, 1, controlLimitMs) > 0) {
            const ssize_t got = ::read(fd, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            reply.append(buffer, got);
        }
    }
    ::close(fd);
    // May be cut short by a timeout, a read error or the size limit; fromUapi() rejects it then,
    // for want of the closing errno line.
    return reply;
}

} // namespace

QString controlSocket(const QString &interfaceName)
{
    return QStringLiteral("/var/run/wireguard/%1.sock").arg(interfaceName);
}

std::optional<WireGuardCounters> fromUapi(const QByteArray &reply)
{
    WireGuardCounters sum;
    int peers = 0;
    bool succeeded = false;
    quint64 rx = 0, tx = 0;
    qint64 handshake = 0;
    QString endpoint;
    // A peer's values are complete only when the next public_key or the end of the answer is
    // reached. It runs before ++peers: at the first key peers is 0 and nothing is added, at the
    // second it is 1 and the first peer's endpoint is kept. Resetting the values stops them
    // leaking into a peer that lacks a line.
    const auto closePeer = [&] {
        if (peers > 0)
            addPeer(sum, rx, tx, handshake, endpoint, peers == 1);
        rx = tx = 0;
        handshake = 0;
        endpoint.clear();
    };
    for (const QByteArray &line : reply.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Skips blank lines and lines without a key.
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        bool ok = true;
        if (key == "public_key") {
            closePeer();
            ++peers;
        } else if (key == "rx_bytes") {
            rx = value.toULongLong(&ok);
        } else if (key == "tx_bytes") {
            tx = value.toULongLong(&ok);
        } else if (key == "last_handshake_time_sec") {
            handshake = value.toLongLong(&ok);
        } else if (key == "endpoint") {
            endpoint = QString::fromLatin1(value);
        } else if (key == "errno") {
            succeeded = value == "0";
        }
        if (!ok)
            return std::nullopt;
    }
    // No further public_key follows the last peer, so it is added here.
    closePeer();
    if (!succeeded)
        return std::nullopt;
    return sum;
}

std::optional<WireGuardCounters> fromDump(const QByteArray &dump)
{
    QList<QByteArray> lines = dump.split('\n');
    if (lines.isEmpty() || lines.first().isEmpty())
        return std::nullopt;
    lines.removeFirst(); // the interface's own line, with its private key
    WireGuardCounters sum;
    bool first = true;
    for (const QByteArray &line : std::as_const(lines)) {
        if (line.isEmpty())
            continue;
        // public key, preshared key, endpoint, allowed IPs, latest handshake,
        // received, sent, keepalive
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 8)
            return std::nullopt;
        bool ok[3] = {};
        const qint64 handshake = fields[4].toLongLong(&ok[0]);
        const quint64 rx = fields[5].toULongLong(&ok[1]);
        const quint64 tx = fields[6].toULongLong(&ok[2]);
        if (!ok[0] || !ok[1] || !ok[2])
            return std::nullopt;
        // Gives the same empty string that fromUapi() leaves for a peer without an endpoint line.
        const QString endpoint = fields[2] == "(none)" ? QString() : QString::fromLatin1(fields[2]);
        addPeer(sum, rx, tx, handshake, endpoint, first);
        first = false;
    }
    // An interface without peers ends here with all counters zero, which is a valid result and
    // differs from nothing.
    return sum;
}

std::optional<WireGuardCounters> read(const QString &interfaceName, bool kernel, const QString &wgTool)
{
    if (!kernel)
        return fromUapi(askControlSocket(controlSocket(interfaceName)));
    const CommandResult shown =
        runCommand(wgTool, {QStringLiteral("show"), interfaceName, QStringLiteral("dump")}, {}, 2000);
    return shown ? fromDump(shown.out) : std::nullopt;
}

} // namespace wgcounters
