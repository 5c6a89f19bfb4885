/*
 * Carries JSON between Qt byte arrays and Boost.JSON values, reporting bad input through an error
 * code.
 */
#include "http/json_util.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

QByteArray serialize(const boost::json::value &value)
{
    return QByteArray::fromStdString(boost::json::serialize(value));
}

std::optional<boost::json::value> parseBody(const QByteArray &body)
{
    boost::system::error_code ec;
    boost::json::parse_options options;
    options.max_depth = 16; // bodies here are flat; deep nesting is someone probing
    boost::json::value value = boost::json::parse(
        boost::json::string_view(body.constData(), std::size_t(body.size())), ec, {}, options);
    // A body of just null parses well, giving a JSON null rather than nullopt.
    if (ec)
        return std::nullopt;
    return value;
}
