#pragma once

#include <QList>
#include <QString>
#include <boost/json/value.hpp>
#include <optional>

struct CatalogueServer {
    QString code;
    QString protocol; // "wireguard" or "openvpn"
    QString token;
};

struct CatalogueCity {
    QString key;
    QString code;
    QString name;
    QList<CatalogueServer> servers;
};

struct CatalogueCountry {
    QString key;  // e.g. "DE", "UAE", "BVI"
    QString code; // e.g. "de"
    QString flag; // emoji text
    QString name;
    QList<CatalogueCity> cities;
};

// A server together with where it stands.
struct ServerPlace {
    const CatalogueCountry *country = nullptr;
    const CatalogueCity *city = nullptr;
    const CatalogueServer *server = nullptr;
};

// The server catalogue, in the order of its file: the client shows countries,
// cities and servers in exactly the order they are served.
class Catalogue {
public:
    // Reads a catalogue file; on failure says why (file, shape, duplicate tokens).
    static std::optional<Catalogue> load(const QString &path, QString *error);
    static std::optional<Catalogue> fromJson(const boost::json::value &json, QString *error);

    static bool isServerToken(const QString &text);

    // The "data" of "servers/list".
    boost::json::object toJson() const;
    std::optional<ServerPlace> find(const QString &serverToken) const;
    QList<ServerPlace> wireguardServers() const;
    qsizetype serverCount() const;

    const QList<CatalogueCountry> &countries() const { return m_countries; }

private:
    QList<CatalogueCountry> m_countries;
};
