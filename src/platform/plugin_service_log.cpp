/*
 * Fetches the service log through the tunnel plug-in and turns the JSON answer into lines.
 */
#include "platform/plugin_service_log.h"

#include "platform/tunnel_plugin.h"

QCoro::Task<std::optional<QStringList>> PluginServiceLog::recentLines()
{
    std::optional<QStringList> lines;
    // The QPointer turns null once the plug-in is destroyed.
    if (!m_tunnel)
        co_return lines;
    const TunnelAnswer answer = co_await m_tunnel->serviceLog();
    if (answer.ok())
        lines = linesFrom(answer.result);
    co_return lines;
}

std::optional<QStringList> PluginServiceLog::linesFrom(const boost::json::value &result)
{
    const boost::json::object *o = result.if_object();
    const boost::json::value *member = o ? o->if_contains("lines") : nullptr;
    const boost::json::array *array = member ? member->if_array() : nullptr;
    // Null here covers a non-object result, a missing "lines" and one that is no array.
    if (!array)
        return std::nullopt;
    QStringList lines;
    lines.reserve(qsizetype(array->size()));
    for (const boost::json::value &line : *array) {
        const boost::json::string *text = line.if_string();
        // One entry that is not text discards the whole list, while an empty array gives an empty
        // list.
        if (!text)
            return std::nullopt;
        lines << QString::fromUtf8(text->data(), qsizetype(text->size()));
    }
    return lines;
}
