/*
 * Stores the list of applied tunnels as a JSON array and reads it back. Loading gives an empty
 * list when the file cannot be opened or parsed, and leaves out entries without an interface name.
 * Saving writes the whole list each time through a temporary file, and an empty list removes the
 * file instead.
 */
#include "state_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <boost/json.hpp>

namespace json = boost::json;

namespace {
// A value of another type reads as an empty string instead of throwing.
QString text(const json::value &v)
{
    return v.is_string() ? QString::fromStdString(std::string(v.get_string())) : QString();
}
} // namespace

QList<AppliedTunnel> StateFile::load() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    boost::system::error_code ec;
    const QByteArray bytes = file.readAll();
    const json::value root = json::parse(json::string_view(bytes.constData(), size_t(bytes.size())), ec);
    QList<AppliedTunnel> out;
    if (ec || !root.is_array())
        return out;
    for (const json::value &item : root.get_array()) {
        if (!item.is_object())
            continue;
        const json::object &o = item.get_object();
        AppliedTunnel tunnel;
        if (const json::value *name = o.if_contains("interface"))
            tunnel.interfaceName = text(*name);
        if (const json::value *dns = o.if_contains("dns"))
            tunnel.dnsTool = text(*dns);
        if (const json::value *routes = o.if_contains("routes"); routes && routes->is_array()) {
            for (const json::value &route : routes->get_array()) {
                QStringList arguments;
                if (route.is_array())
                    for (const json::value &argument : route.get_array())
                        arguments << text(argument);
                // A route that is not an array, or is an empty one, leaves no arguments and is
                // dropped; the tunnel's other routes stay.
                if (!arguments.isEmpty())
                    tunnel.routesToDelete << arguments;
            }
        }
        // The interface name is what identifies an entry, so one without it is dropped together
        // with its routes.
        if (!tunnel.interfaceName.isEmpty())
            out << tunnel;
    }
    return out;
}

bool StateFile::save(const QList<AppliedTunnel> &tunnels) const
{
    if (tunnels.isEmpty()) {
        QFile::remove(m_path);
        // Judged by the file's absence, so one that was never there counts as saved.
        return !QFileInfo::exists(m_path);
    }
    json::array root;
    for (const AppliedTunnel &tunnel : tunnels) {
        json::array routes;
        for (const QStringList &route : tunnel.routesToDelete) {
            json::array arguments;
            for (const QString &argument : route)
                arguments.emplace_back(argument.toStdString());
            routes.push_back(std::move(arguments));
        }
        root.push_back(json::object{{"interface", tunnel.interfaceName.toStdString()},
                                    {"dns", tunnel.dnsTool.toStdString()},
                                    {"routes", std::move(routes)}});
    }
    // The result is not needed: without the folder, the open below fails and save() returns false.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before writing, so the contents are not exposed under wider permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(json::serialize(root)));
    // The rename happens here; an earlier write error makes it return false and leaves the
    // previous file in place.
    return file.commit();
}
