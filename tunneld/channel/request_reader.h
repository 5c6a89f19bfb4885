#pragma once

#include <QByteArray>
#include <QString>
#include <boost/json/object.hpp>

// Reading one line of the request channel into a request. Kept apart from
// the sockets so that every line a caller can send is read the same way,
// whoever holds the connection.
namespace requestreader {

struct Reading {
    qint64 id = 0; // the request's id; 0 when the line has no positive integer "id"
    QString method;
    boost::json::object args; // empty when the request has none
    // Set when the line is not a request: the answer's error text.
    QString error;
    // A line without an object or an id is not the protocol at all, and the
    // connection ends after the answer; a bad method or bad arguments only
    // fail that request.
    bool endsConnection = false;

    bool ok() const { return error.isEmpty(); }
};

Reading read(const QByteArray &line);

} // namespace requestreader
