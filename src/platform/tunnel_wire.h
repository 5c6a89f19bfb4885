#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The framing of the tunnel service's channels: one JSON object per line,
// each line at most maxMessageBytes long (its newline excluded). Shared by
// both ends so that they cannot disagree on where a message ends.
namespace tunnelwire {

inline constexpr qsizetype maxMessageBytes = 1024 * 1024;

// Cuts a byte stream into lines. A line that grows past the limit before its
// newline arrives poisons the reader: the peer is not speaking the protocol
// and the channel must be closed.
class LineReader {
public:
    void append(const QByteArray &bytes);
    // The next complete line without its newline, or nothing until one is in.
    std::optional<QByteArray> next();
    bool overflowed() const { return m_overflowed; }
    void clear();

private:
    QByteArray m_buffer;
    qsizetype m_scanned = 0;
    bool m_overflowed = false;
};

// The tunnel service's refusal of "connect", "disconnect" or a renaming
// "setupTunnel" from a user other than the one whose tunnel is up; the client
// tells it apart from other failures by this exact text.
inline constexpr char notOwnerError[] = "the tunnel belongs to another user";

// The reason a status report gives when a connect failed because the server
// completed no handshake within the service's limit; the client tells the
// user so in their language.
inline constexpr char serverSilentError[] = "the server did not answer";

// The cgroup a client makes for split tunnelling directly below its user
// manager's (…/user@UID.service/lumaveil-tunnel) and sends with "connect" as
// "cgroup"; the service matches its sockets and checks that it is that.
inline constexpr char splitCgroupName[] = "lumaveil-tunnel";

// How split tunnelling catches the chosen programs, said in the "notice" of a
// split connect's answer. Marked: each socket a chosen program makes is the
// tunnel's from the moment it is made, however the program was started.
// Moved when seen (where the service cannot mark sockets): chosen programs
// are moved into the tunnel's cgroup once they are seen, so their first
// packets may leave outside it; the client tells the user so.
inline constexpr char splitMarkedNotice[] =
    "split tunnelling: the chosen programs' sockets are the tunnel's from the moment they are made";
inline constexpr char splitMovedWhenSeenNotice[] =
    "split tunnelling: the chosen programs are moved into the tunnel when they are seen, so their first "
    "packets may leave outside it";

// The channel names: the report channel is the request channel's name with
// "/status" appended.
QString reportChannelName(const QString &requestChannel);

// Where a channel lives for QLocalSocket/QLocalServer. A Windows named pipe
// takes the name as it is. A Unix socket cannot have another socket as its
// folder, so there every channel is the file <name>.sock: the request channel
// "/run/lumaveil-tunneld/tunnel" is ".../tunnel.sock" and its report channel
// ".../tunnel/status.sock".
QString socketPathFor(const QString &channelName);

} // namespace tunnelwire
