/*
 * Holds the typed lookups that the models' readers share and the error they throw. The opt
 * functions treat a missing or null member as absent and report any other mismatch through
 * throwWrongType, which raises a ReadError naming the member. As the error passes outward,
 * addParent can put the enclosing names in front, so the final message shows the whole path. The
 * last two functions go the other way, from Qt text to JSON.
 */
#include "models/json_read.h"

namespace modeljson {

ReadError::ReadError(std::string member, std::string problem)
    : m_path(std::move(member)), m_problem(std::move(problem))
{
}

void ReadError::addParent(std::string_view segment)
{
    std::string joined(segment);
    // A dot joins names but not an index: "devices" before "[0].id" gives "devices[0].id", and
    // "data" before that gives "data.devices[0].id". An empty path takes the segment alone.
    if (!m_path.empty() && m_path.front() != '[')
        joined += '.';
    joined += m_path;
    m_path = std::move(joined);
}

QString ReadError::message() const
{
    return QString::fromUtf8(what());
}

const char *ReadError::what() const noexcept
{
    // The text is built on demand because addParent may have changed the path. It is kept in
    // m_what so that the returned pointer outlives this call; the next call rebuilds it.
    m_what = m_path.empty() ? m_problem : '"' + m_path + "\" " + m_problem;
    return m_what.c_str();
}

const char *kindOf(const boost::json::value &v)
{
    switch (v.kind()) {
    case boost::json::kind::null:
        return "null";
    case boost::json::kind::bool_:
        return "a boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
        return "a number";
    case boost::json::kind::string:
        return "a string";
    case boost::json::kind::array:
        return "an array";
    case boost::json::kind::object:
        return "an object";
    }
    return "an unknown value";
}

void throwWrongType(std::string_view member, const char *expected, const boost::json::value &got)
{
    // For a "token" holding 5 the message reads: "token" must be a string, not a number.
    throw ReadError(std::string(member), std::string("must be ") + expected + ", not " + kindOf(got));
}

std::optional<QString> optText(const boost::json::object &o, std::string_view key)
{
    const boost::json::value *v = present(o, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throwWrongType(key, "a string", *v);
    return toQString(v->get_string());
}

// The pointer refers into the object passed in, so it is good only while that object lives and is
// not changed.
const boost::json::object *optObject(const boost::json::object &o, std::string_view key)
{
    const boost::json::value *v = present(o, key);
    if (!v)
        return nullptr;
    if (!v->is_object())
        throwWrongType(key, "an object", *v);
    return &v->get_object();
}

const boost::json::array *optArray(const boost::json::object &o, std::string_view key)
{
    const boost::json::value *v = present(o, key);
    if (!v)
        return nullptr;
    if (!v->is_array())
        throwWrongType(key, "an array", *v);
    return &v->get_array();
}

const boost::json::object &asObject(const boost::json::value &v, std::string_view member)
{
    if (!v.is_object())
        throwWrongType(member, "an object", v);
    return v.get_object();
}

boost::json::string toJsonString(const QString &s)
{
    // Kept in a local because the view below points into it; the JSON string then copies the
    // bytes. Passing the size keeps text after an embedded null character.
    const QByteArray utf8 = s.toUtf8();
    return boost::json::string(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

boost::json::value toJsonValue(const std::optional<QString> &s)
{
    if (!s)
        return nullptr;
    return toJsonString(*s);
}

} // namespace modeljson
