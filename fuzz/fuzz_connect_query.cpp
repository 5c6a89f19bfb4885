// The connect request's path and query: no server token can leave its path
// segment or add a parameter, and the service reads back exactly the
// split-tunnelling choices that were sent.
#include "connection/connect_endpoint.h"
#include "fuzz_support.h"

#include <QUrl>
#include <boost/json/parse.hpp>

namespace {

// Turns form-encoded text back into plain text: "a%2Bb+c" becomes "a+b c".
QString formDecode(QString text)
{
    // Must come before percent-decoding; the other way round, a real plus sent as "%2B" would end
    // up as a space.
    text.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(text.toLatin1());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> parts = fuzz::fields(data, size);
    // The first field carries a flag byte followed by the token, so it needs at least one byte.
    // Input starting "Abc" gives enabled (0x41 is odd) and the token "bc"; later fields are app
    // names.
    if (parts.isEmpty() || parts[0].isEmpty())
        return 0;
    const bool enabled = parts[0][0] & 1;
    const QString token = QString::fromUtf8(parts[0].mid(1));
    QStringList apps;
    for (qsizetype i = 1; i < parts.size(); ++i)
        apps << QString::fromUtf8(parts[i]);

    const QString endpoint = connectendpoint::build(token, enabled, apps);
    const QString prefix = QStringLiteral("servers/connect/");
    FUZZ_CHECK(endpoint.startsWith(prefix));
    const qsizetype question = endpoint.indexOf(u'?');
    FUZZ_CHECK(question >= 0);
    // What lies between the prefix and the first "?", so an unescaped "?" in the token would cut
    // it short and fail the decoding check below.
    const QString segment = endpoint.mid(prefix.size(), question - prefix.size());
    for (const QChar c : endpoint)
        FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'#');
    FUZZ_CHECK(!segment.contains(u'/') && !segment.contains(u'?') && !segment.contains(u'\\'));
    FUZZ_CHECK(QUrl::fromPercentEncoding(segment.toLatin1()) == QString::fromUtf8(token.toUtf8()));

    // The query as the service splits it.
    const QStringList pairs = endpoint.mid(question + 1).split(u'&');
    // A raw "&" in an app name would show up here as a third pair.
    FUZZ_CHECK(pairs.size() == 1 || pairs.size() == 2);
    FUZZ_CHECK(pairs[0] == (enabled ? QStringLiteral("split_tunneling_enabled=1")
                                    : QStringLiteral("split_tunneling_enabled=0")));
    // Blank names are dropped and the rest trimmed, with order and duplicates kept: " a ", "" and
    // "b" give "a", "b".
    QStringList expected;
    for (const QString &app : apps) {
        const QString trimmed = QString::fromUtf8(app.trimmed().toUtf8());
        if (!trimmed.isEmpty())
            expected << trimmed;
    }
    // The app list depends only on there being names to send, not on the enabled flag.
    FUZZ_CHECK((pairs.size() == 2) == !expected.isEmpty());
    if (pairs.size() == 2) {
        FUZZ_CHECK(pairs[1].startsWith(QStringLiteral("split_tunneling_apps=")));
        // 21 is the length of "split_tunneling_apps=".
        const QByteArray sent = formDecode(pairs[1].mid(21)).toUtf8();
        boost::system::error_code ec;
        const boost::json::value list =
            boost::json::parse(std::string_view(sent.constData(), size_t(sent.size())), ec);
        FUZZ_CHECK(!ec && list.is_array());
        QStringList received;
        for (const boost::json::value &entry : list.get_array()) {
            FUZZ_CHECK(entry.is_string());
            received << QString::fromUtf8(entry.get_string().data(), qsizetype(entry.get_string().size()));
        }
        FUZZ_CHECK(received == expected);
    }
    return 0;
}
