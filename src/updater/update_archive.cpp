/*
 * Turns the JSON body of the update archive into typed items and picks the one to offer. parse()
 * checks the top level and passes each array element to readItem(), where any missing or mistyped
 * member makes the whole parse fail. chooseItem() works on the finished list and does no checks
 * beyond platform and build number.
 */
#include "updater/update_archive.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace json = boost::json;

namespace {

// An absent member and one of another type both give nothing, while an empty string counts as a
// value.
std::optional<QString> text(const json::object &object, std::string_view key)
{
    const json::value *value = object.if_contains(key);
    if (!value || !value->is_string())
        return std::nullopt;
    const json::string &s = value->as_string();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::optional<UpdateItem> readItem(const json::value &value)
{
    const json::object *object = value.if_object();
    if (!object)
        return std::nullopt;
    UpdateItem item;
    const auto version = text(*object, "version");
    const auto date = text(*object, "date");
    const auto url = text(*object, "url");
    const auto platform = text(*object, "platform");
    const json::value *shortVersion = object->if_contains("shortVersion");
    const json::value *mandatory = object->if_contains("mandatory");
    const json::value *changes = object->if_contains("changes");
    if (!version || !date || !url || !platform || !shortVersion || !shortVersion->is_number() || !mandatory ||
        !mandatory->is_bool() || !changes || !changes->is_array())
        return std::nullopt;
    boost::system::error_code ec;
    // Converts without loss or fails: 140.0 becomes 140, but 140.5 or a number outside the 64-bit
    // range sets ec and rejects the item.
    item.shortVersion = shortVersion->to_number<qint64>(ec);
    if (ec)
        return std::nullopt;
    for (const json::value &change : changes->as_array()) {
        const json::object *c = change.if_object();
        const json::value *type = c ? c->if_contains("type") : nullptr;
        const auto message = c ? text(*c, "message") : std::nullopt;
        // The type must be present as a string or null, though only the message is kept. An entry
        // that is not an object has no message and fails here too.
        if (!message || !type || !(type->is_string() || type->is_null()))
            return std::nullopt;
        item.changes << *message;
    }
    item.version = *version;
    item.date = *date;
    item.url = *url;
    item.platform = *platform;
    item.mandatory = mandatory->as_bool();
    return item;
}

} // namespace

namespace updatearchive {

std::optional<UpdateArchive> parse(const QByteArray &body)
{
    boost::system::error_code ec;
    const json::value root = json::parse(std::string_view(body.constData(), size_t(body.size())), ec);
    const json::object *object = ec ? nullptr : root.if_object();
    if (!object)
        return std::nullopt;
    UpdateArchive archive;
    const auto appName = text(*object, "appName");
    const auto description = text(*object, "description");
    const json::value *items = object->if_contains("items");
    if (!appName || !description || !items || !items->is_array())
        return std::nullopt;
    archive.appName = *appName;
    archive.description = *description;
    for (const json::value &value : items->as_array()) {
        std::optional<UpdateItem> item = readItem(value);
        if (!item)
            return std::nullopt;
        archive.items.append(std::move(*item));
    }
    return archive;
}

std::optional<UpdateItem> chooseItem(const QList<UpdateItem> &items)
{
    std::optional<UpdateItem> chosen;
    for (const UpdateItem &item : items) {
        // The platform must match exactly, including case. Using >= lets a later equal build win:
        // of builds 7, 9 and 9, the second 9 is chosen.
        if (item.platform == u"windows" && (!chosen || item.shortVersion >= chosen->shortVersion))
            chosen = item;
    }
    return chosen;
}

} // namespace updatearchive
