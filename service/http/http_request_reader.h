#pragma once

#include "http/http_types.h"

#include <QByteArray>

struct HttpLimits {
    qsizetype maxHeaderBytes = 16 * 1024; // request line and headers
    int maxHeaderCount = 100;
    qint64 maxBodyBytes = 1024 * 1024;
    int idleTimeoutMs = 15000; // without a byte in either direction while the client is due
    int maxConnections = 128;
    int maxPipelined = 16; // requests read ahead of their answers
};

namespace httprequest {

// What reading the front of a connection's input gave.
struct Outcome {
    enum class Kind { NeedMore, Done, Refused };
    Kind kind = Kind::NeedMore;
    int status = 0; // Refused: the status to answer with before closing
    // Done:
    HttpRequest request;
    bool close = false;       // no request is read after this one
    bool keepAlive10 = false; // an HTTP/1.0 client that asked to keep the connection
};

// Reads one request off the front of input. Done removes it (with the empty
// lines ahead of it) from input; NeedMore leaves input to grow; Refused
// leaves input to be dropped, since nothing after a refusal is read.
// Framing is read strictly: anything two parsers could cut apart at
// different places is refused rather than guessed at.
Outcome readOne(QByteArray &input, const HttpLimits &limits);

} // namespace httprequest
