#pragma once

#include "models/result.h"

#include <QString>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Shared pieces of the response readers in this folder. Readers throw
// ReadError from deep inside a body; every public fromJson catches it and
// turns it into a failed Result, so nothing outside this folder sees an
// exception.
namespace modeljson {

// A member of the wrong JSON type. The path grows while the error travels out
// of the nested readers, so the final text names the member from the body's
// top ("data.servers.DE.cities" rather than just "cities").
class ReadError : public std::exception {
public:
    ReadError(std::string member, std::string problem);

    // Adds the name of the enclosing member (or "[i]" for an array element).
    void addParent(std::string_view segment);
    QString message() const;
    const char *what() const noexcept override;

private:
    std::string m_path;
    std::string m_problem;
    mutable std::string m_what;
};

// "a string", "a number", "an array", ... for error texts.
const char *kindOf(const boost::json::value &v);
[[noreturn]] void throwWrongType(std::string_view member, const char *expected,
                                 const boost::json::value &got);

// A missing member and a null one mean the same to every reader here: absent.
inline const boost::json::value *present(const boost::json::object &o, std::string_view key)
{
    const boost::json::value *v = o.if_contains(key);
    return (v && !v->is_null()) ? v : nullptr;
}

inline QString toQString(const boost::json::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline QString toQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::optional<QString> optText(const boost::json::object &o, std::string_view key);
const boost::json::object *optObject(const boost::json::object &o, std::string_view key);
const boost::json::array *optArray(const boost::json::object &o, std::string_view key);

// The value that a payload reader receives must be an object; "member" names
// it in the error.
const boost::json::object &asObject(const boost::json::value &v, std::string_view member);

template <typename F> decltype(auto) within(std::string_view segment, F &&read)
{
    try {
        return read();
    } catch (ReadError &e) {
        e.addParent(segment);
        throw;
    }
}

// Reads an object whose member names are keys, in body order. One pass over
// the members: catalogues are large and must not cost a look-up per member.
template <typename T, typename ReadOne>
std::vector<std::pair<QString, T>> readKeyed(const boost::json::object &o, ReadOne &&readOne)
{
    std::vector<std::pair<QString, T>> out;
    out.reserve(o.size());
    for (const boost::json::key_value_pair &member : o) {
        const std::string_view key = member.key();
        if (!member.value().is_object())
            throwWrongType(key, "an object", member.value());
        out.emplace_back(toQString(key), within(key, [&] { return readOne(member.value().get_object()); }));
    }
    return out;
}

// Reads an array whose elements must all be objects, in array order.
template <typename T, typename ReadOne>
std::vector<T> readList(const boost::json::array &a, ReadOne &&readOne)
{
    std::vector<T> out;
    out.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        try {
            if (!a[i].is_object())
                throw ReadError({}, std::string("must be an object, not ") + kindOf(a[i]));
            out.push_back(readOne(a[i].get_object()));
        } catch (ReadError &e) {
            e.addParent('[' + std::to_string(i) + ']');
            throw;
        }
    }
    return out;
}

// The edge of this folder: runs a throwing reader and hands back a Result.
template <typename T, typename Read> Result<T> guarded(Read &&read)
{
    try {
        return Result<T>(read());
    } catch (const ReadError &e) {
        return Result<T>::failure(e.message());
    } catch (const std::exception &e) {
        return Result<T>::failure(QString::fromUtf8(e.what()));
    }
}

boost::json::string toJsonString(const QString &s);
// Absent texts are written as null.
boost::json::value toJsonValue(const std::optional<QString> &s);

} // namespace modeljson
