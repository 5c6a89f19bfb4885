#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One published build of the update archive.
struct UpdateItem {
    QString version;         // shown on the card
    qint64 shortVersion = 0; // build number; builds are ordered by it
    QStringList changes;     // the release notes' messages, in order
    QString date;
    bool mandatory = false;
    QString url; // base address of the build's files
    QString platform;
};

// "/updates/app-archive.json".
struct UpdateArchive {
    QString appName;
    QString description;
    QList<UpdateItem> items;
};

namespace updatearchive {

// The archive; nothing when the body is not an object with every required
// member of the expected type (one malformed item spoils the archive).
std::optional<UpdateArchive> parse(const QByteArray &body);

// The Windows item with the greatest build number, the later one of equals;
// nothing when no item is for Windows.
std::optional<UpdateItem> chooseItem(const QList<UpdateItem> &items);

} // namespace updatearchive
