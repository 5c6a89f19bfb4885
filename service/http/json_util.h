#pragma once

#include <QByteArray>
#include <QString>
#include <boost/json/string.hpp>
#include <boost/json/string_view.hpp>
#include <boost/json/value.hpp>
#include <optional>

inline QString toQString(boost::json::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

inline boost::json::string toJsonString(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return boost::json::string(boost::json::string_view(utf8.constData(), std::size_t(utf8.size())));
}

inline std::string toJsonKey(const QString &s)
{
    return s.toStdString();
}

QByteArray serialize(const boost::json::value &value);

// Parses a request body; nullopt for anything that is not one complete JSON
// value (or is not valid UTF-8).
std::optional<boost::json::value> parseBody(const QByteArray &body);
