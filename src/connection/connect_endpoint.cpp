/*
 * Builds the connect request's path and query as one string. build() turns the app list into JSON
 * text and passes keys and values through formEncode() and the token through pathSegment(). Both
 * rest on percentEncode(), which works byte by byte on UTF-8 and treats just the space differently
 * for them.
 */
#include "connection/connect_endpoint.h"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

namespace connectendpoint {
namespace {

bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

QString percentEncode(const QString &text, bool spaceAsPlus)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (unreserved(c)) {
            out += QLatin1Char(c);
        } else if (c == ' ' && spaceAsPlus) {
            out += u'+';
        } else {
            // Made unsigned before the shift: where char is signed, a byte from 0x80 up would give
            // a negative index into hex. "é" is C3 A9 and becomes "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += u'%';
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0xF]);
        }
    }
    return out;
}

} // namespace

QString formEncode(const QString &text)
{
    return percentEncode(text, true);
}

QString pathSegment(const QString &text)
{
    return percentEncode(text, false);
}

QString build(const QString &serverToken, bool splitEnabled, const QStringList &splitApps)
{
    boost::json::array entries;
    for (const QString &app : splitApps) {
        const QByteArray trimmed = app.trimmed().toUtf8();
        if (!trimmed.isEmpty())
            entries.emplace_back(boost::json::string_view(trimmed.constData(), size_t(trimmed.size())));
    }
    QString query = formEncode(QStringLiteral("split_tunneling_enabled")) + u'=' +
                    formEncode(splitEnabled ? QStringLiteral("1") : QStringLiteral("0"));
    // The list " a ", "" leaves ["a"], which is sent as %5B%22a%22%5D.
    if (!entries.empty())
        query += u'&' + formEncode(QStringLiteral("split_tunneling_apps")) + u'=' +
                 formEncode(QString::fromStdString(boost::json::serialize(entries)));
    return QStringLiteral("servers/connect/") + pathSegment(serverToken) + u'?' + query;
}

} // namespace connectendpoint
