#pragma once

#include <QString>
#include <boost/json/value.hpp>
#include <optional>

// Reading the raw envelope of a body before any model is built: screens tell
// success from refusal by the status word first.
namespace envelope {

// Whether the body is an object with a "status" member (of any kind).
bool hasStatus(const boost::json::value &body);
// "status"."status" when it is text; empty otherwise.
QString statusWord(const boost::json::value &body);
// The first text of "status"."errors", or nothing.
std::optional<QString> firstError(const boost::json::value &body);

} // namespace envelope
