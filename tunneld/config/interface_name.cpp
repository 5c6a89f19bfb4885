/*
 * Checks interface name prefixes and derives interface names from free-form tunnel names.
 */
#include "config/interface_name.h"

#include <QRegularExpression>

namespace ifname {

bool isValidPrefix(const QString &prefix)
{
    static const QRegularExpression shape(QStringLiteral("^[a-z][a-z0-9]{0,7}$"));
    return shape.match(prefix).hasMatch();
}

QString forTunnel(const QString &prefix, const QString &tunnelName)
{
    QString tail;
    for (const QChar c : tunnelName.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            tail += c;
    if (tail.isEmpty())
        tail = QStringLiteral("tunnel");
    // With prefix lv, "Home Office 123" becomes lv-homeoffice123, 16 characters, and is cut to
    // lv-homeoffice12.
    return (prefix + u'-' + tail).left(maxLength);
}

} // namespace ifname
