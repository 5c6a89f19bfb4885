#pragma once

#include <QString>

// Texts of the active interface language for code that is not a view (alert
// messages): the translation of key, or key itself when it has none.
namespace translations {
QString text(const QString &key);
inline QString text(const char *key)
{
    return text(QString::fromLatin1(key));
}
} // namespace translations
