#include "http/http_request_reader.h"

namespace httprequest {
namespace {

HttpMethod methodOf(const QByteArray &name)
{
    static const QList<QPair<QByteArray, HttpMethod>> known = {{"GET", HttpMethod::Get},
                                                               {"HEAD", HttpMethod::Head},
                                                               {"POST", HttpMethod::Post},
                                                               {"PUT", HttpMethod::Put},
                                                               {"DELETE", HttpMethod::Delete}};
    for (const auto &[text, method] : known) {
        if (text == name)
            return method;
    }
    return HttpMethod::Other;
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

bool hasToken(const QByteArray &list, const char *token)
{
    for (const QByteArray &part : list.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Outcome refused(int status)
{
    Outcome out;
    out.kind = Outcome::Kind::Refused;
    out.status = status;
    return out;
}

} // namespace

Outcome readOne(QByteArray &input, const HttpLimits &limits)
{
    // Empty lines ahead of a request are tolerated, as clients send them after a body.
    while (input.startsWith("\r\n"))
        input.remove(0, 2);
    const qsizetype headerEnd = input.indexOf("\r\n\r\n");
    if (headerEnd < 0 && input.size() <= limits.maxHeaderBytes)
        return {};
    if (headerEnd < 0 || headerEnd > limits.maxHeaderBytes)
        return refused(431);
    const QByteArray head = input.left(headerEnd);
    // A NUL or a lone CR or LF is read differently by different parsers;
    // whichever way we read it, some proxy in front may read it the other.
    if (head.contains('\0') || head.count('\n') != head.count("\r\n") || head.count('\r') != head.count('\n'))
        return refused(400);
    const QList<QByteArray> lines = head.split('\n');
    const auto withoutCr = [](const QByteArray &line) {
        return line.endsWith('\r') ? line.chopped(1) : line;
    };
    const QList<QByteArray> requestLine = withoutCr(lines.first()).split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || !requestLine[1].startsWith('/'))
        return refused(400);
    const QByteArray &version = requestLine[2];
    const bool http11 = version == "HTTP/1.1";
    if (!http11 && version != "HTTP/1.0")
        return refused(version.startsWith("HTTP/") ? 505 : 400);

    HttpRequest request;
    request.methodName = requestLine[0];
    request.method = methodOf(request.methodName);
    const QByteArray &target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    request.url.setPath(QString::fromLatin1(target.left(question < 0 ? target.size() : question)),
                        QUrl::TolerantMode);
    if (question >= 0)
        request.url.setQuery(QString::fromLatin1(target.mid(question + 1)), QUrl::TolerantMode);

    if (lines.size() - 1 > limits.maxHeaderCount)
        return refused(431);
    std::optional<qint64> contentLength;
    bool transferEncoding = false;
    QByteArray connectionTokens;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = withoutCr(lines[i]);
        const qsizetype colon = line.indexOf(':');
        // A leading space would fold the line into the one before, which
        // no one agrees on any more.
        if (colon <= 0 || !isToken(line.left(colon)))
            return refused(400);
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // Every length given, also as a list, must be the same number:
            // two that differ would let a proxy and us cut the stream apart
            // at different places.
            for (const QByteArray &part : value.split(',')) {
                const QByteArray digits = part.trimmed();
                bool ok = !digits.isEmpty() && digits.size() <= 18;
                for (const char c : digits)
                    ok = ok && c >= '0' && c <= '9';
                const qint64 length = ok ? digits.toLongLong() : -1;
                if (!ok || (contentLength && *contentLength != length))
                    return refused(400);
                contentLength = length;
            }
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            transferEncoding = true;
        } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
            connectionTokens += value + ',';
        }
        request.headers.append({name, value});
    }
    if (transferEncoding) {
        // With a length as well it is the classic smuggling shape; alone it
        // is chunked upload, which no client of ours sends.
        return refused(contentLength ? 400 : 501);
    }
    const qint64 bodyLength = contentLength.value_or(0);
    if (bodyLength > limits.maxBodyBytes)
        return refused(413);
    if (input.size() < headerEnd + 4 + bodyLength)
        return {};
    request.body = input.mid(headerEnd + 4, bodyLength);
    input.remove(0, headerEnd + 4 + bodyLength);

    Outcome done;
    done.kind = Outcome::Kind::Done;
    done.request = std::move(request);
    done.close = http11 ? hasToken(connectionTokens, "close") : !hasToken(connectionTokens, "keep-alive");
    done.keepAlive10 = !http11 && !done.close;
    return done;
}

} // namespace httprequest
