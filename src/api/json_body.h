#pragma once

#include <QByteArray>
#include <boost/json/value.hpp>
#include <optional>

// Decoding a response body. Bodies are read once into models and dropped, so
// each one lives in an arena of its own: parsing allocates in large blocks and
// freeing the whole value is one release rather than one per element, which
// is what keeps a 10,000-server catalogue cheap to take in.
namespace jsonbody {

// The JSON value of bytes, or nothing when they are not JSON.
std::optional<boost::json::value> parse(const QByteArray &bytes);

} // namespace jsonbody
