#include "api/json_body.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

namespace jsonbody {

std::optional<boost::json::value> parse(const QByteArray &bytes)
{
    boost::system::error_code ec;
    // The value keeps its arena alive for as long as it exists.
    boost::json::value value =
        boost::json::parse(boost::json::string_view(bytes.constData(), size_t(bytes.size())), ec,
                           boost::json::make_shared_resource<boost::json::monotonic_resource>());
    if (ec)
        return std::nullopt;
    return value;
}

} // namespace jsonbody
