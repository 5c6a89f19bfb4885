/*
 * Turns one line of JSON into a Reading, stopping at the first fault with an error text and
 * whether the connection must end.
 */
#include "channel/request_reader.h"

#include <boost/json/parse.hpp>

namespace json = boost::json;

namespace requestreader {

Reading read(const QByteArray &line)
{
    Reading out;
    boost::system::error_code ec;
    json::value v = json::parse(json::string_view(line.constData(), size_t(line.size())), ec);
    if (ec || !v.is_object()) {
        out.error = QStringLiteral("malformed message: not a JSON object");
        out.endsConnection = true;
        return out;
    }
    json::object &request = v.get_object();
    const json::value *id = request.if_contains("id");
    // Only a JSON integer from 1 to 9223372036854775807 passes: 1.0 is parsed as a double and a
    // larger number as unsigned, so both are refused.
    if (!id || !id->is_int64() || id->get_int64() <= 0) {
        out.error = QStringLiteral("malformed message: no positive integer \"id\"");
        out.endsConnection = true;
        return out;
    }
    // Set before the remaining checks, so that their errors are answered under the request's own
    // id.
    out.id = id->get_int64();
    const json::value *method = request.if_contains("method");
    if (!method || !method->is_string()) {
        out.error = QStringLiteral("malformed request: no \"method\" string");
        return out;
    }
    json::value *args = request.if_contains("args");
    if (args && !args->is_object()) {
        out.error = QStringLiteral("malformed request: \"args\" is not an object");
        return out;
    }
    out.method = QString::fromUtf8(method->get_string().data(), qsizetype(method->get_string().size()));
    if (args)
        out.args = std::move(args->get_object());
    return out;
}

} // namespace requestreader
