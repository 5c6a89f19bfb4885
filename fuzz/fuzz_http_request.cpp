// The reference service's reading of HTTP requests off a connection, and of
// an API request's query. Framing is strict: a request that is read writes
// back to bytes that read to the same request, and the bytes consumed are
// exactly the request's; the query reads back what the client's encoder
// wrote.
#include "connection/connect_endpoint.h"
#include "fuzz_support.h"
#include "http/http_request_reader.h"

namespace {

QByteArray serialize(const HttpRequest &request)
{
    QByteArray out = request.methodName + ' ' + request.url.path(QUrl::FullyEncoded).toLatin1();
    if (request.url.hasQuery())
        out += '?' + request.url.query(QUrl::FullyEncoded).toLatin1();
    out += " HTTP/1.1\r\n";
    for (const auto &[name, value] : request.headers)
        out += name + ": " + value + "\r\n";
    return out + "\r\n" + request.body;
}

void queryReadsBack(const HttpRequest &raw)
{
    const ApiRequest api{raw, {}, {}, {}, std::nullopt};
    const auto query = api.formQuery();
    if (!query)
        return;
    QStringList pairs;
    for (const auto &[key, value] : *query)
        pairs << connectendpoint::formEncode(key) + u'=' + connectendpoint::formEncode(value);
    HttpRequest written;
    written.url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    const auto again = ApiRequest{written, {}, {}, {}, std::nullopt}.formQuery();
    FUZZ_CHECK(again && *again == *query);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    HttpLimits limits;
    limits.maxHeaderBytes = 2048;
    limits.maxHeaderCount = 20;
    limits.maxBodyBytes = 1024;
    QByteArray input = fuzz::bytes(data, size);
    for (int pipelined = 0; pipelined < 8; ++pipelined) {
        const qsizetype before = input.size();
        httprequest::Outcome read = httprequest::readOne(input, limits);
        if (read.kind != httprequest::Outcome::Kind::Done) {
            if (read.kind == httprequest::Outcome::Kind::Refused)
                FUZZ_CHECK(read.status >= 400 && read.status < 600);
            return 0;
        }
        const HttpRequest &request = read.request;
        FUZZ_CHECK(input.size() < before);
        FUZZ_CHECK(request.body.size() <= limits.maxBodyBytes);
        FUZZ_CHECK(request.url.path().startsWith(u'/'));
        FUZZ_CHECK(request.headers.size() <= limits.maxHeaderCount);
        for (const auto &[name, value] : request.headers) {
            FUZZ_CHECK(!name.isEmpty() && !name.contains(':') && !name.contains(' '));
            FUZZ_CHECK(!value.contains('\r') && !value.contains('\n'));
        }
        if (read.keepAlive10)
            FUZZ_CHECK(!read.close);

        // The written target is percent-encoded where the sender's was raw,
        // up to six bytes for one ("\xff" becomes "%C3%BF"), so a request near
        // the header limit may pass it only as sent; it is read back with room.
        QByteArray written = serialize(request);
        const qsizetype length = written.size();
        HttpLimits roomy = limits;
        roomy.maxHeaderBytes = 6 * limits.maxHeaderBytes;
        const httprequest::Outcome again = httprequest::readOne(written, roomy);
        FUZZ_CHECK(again.kind == httprequest::Outcome::Kind::Done);
        FUZZ_CHECK(written.isEmpty() && length > 0);
        FUZZ_CHECK(again.request.methodName == request.methodName && again.request.method == request.method);
        FUZZ_CHECK(again.request.url == request.url);
        FUZZ_CHECK(again.request.headers == request.headers);
        FUZZ_CHECK(again.request.body == request.body);
        queryReadsBack(request);
        if (read.close)
            return 0;
    }
    return 0;
}
