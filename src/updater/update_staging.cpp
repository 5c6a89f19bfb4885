#include "updater/update_staging.h"

#include <QDir>
#include <QStringList>

UpdateStaging::UpdateStaging(QString programFolder) : m_programFolder(std::move(programFolder)) {}

QStringList UpdateStaging::folderNames()
{
    return {QStringLiteral("update"), QStringLiteral("update.partial")};
}

QString UpdateStaging::updateFolder() const
{
    return QDir(m_programFolder).filePath(QStringLiteral("update"));
}

QString UpdateStaging::partialFolder() const
{
    return QDir(m_programFolder).filePath(QStringLiteral("update.partial"));
}

bool UpdateStaging::prepare() const
{
    discard();
    return QDir().mkpath(partialFolder());
}

bool UpdateStaging::commit() const
{
    QDir previous(updateFolder());
    if (previous.exists() && !previous.removeRecursively())
        return false;
    if (QDir().rename(partialFolder(), updateFolder()))
        return true;
    discard();
    return false;
}

void UpdateStaging::discard() const
{
    QDir partial(partialFolder());
    if (partial.exists())
        partial.removeRecursively();
}
