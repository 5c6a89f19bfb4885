// The tunnel service's request channel: a byte stream cut into lines, each
// read into a request or refused. However the stream is cut into reads, the
// same lines come out, none over the size limit, and a request's id is
// always the positive integer the line carried.
#include "fuzz_support.h"
#include "platform/tunnel_wire.h"
#include "channel/request_reader.h"

#include <boost/json/parse.hpp>

namespace {

QList<QByteArray> linesOf(const QByteArray &stream, qsizetype step, bool *overflowed)
{
    tunnelwire::LineReader reader;
    QList<QByteArray> lines;
    for (qsizetype at = 0; at < stream.size() && !reader.overflowed(); at += step) {
        reader.append(stream.mid(at, step));
        while (const auto line = reader.next())
            lines << *line;
    }
    *overflowed = reader.overflowed();
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray stream = fuzz::bytes(data, size);
    bool whole = false;
    bool pieces = false;
    const QList<QByteArray> lines = linesOf(stream, qMax<qsizetype>(stream.size(), 1), &whole);
    const qsizetype step = size > 0 ? 1 + data[0] % 7 : 1;
    FUZZ_CHECK(linesOf(stream, step, &pieces) == lines);
    FUZZ_CHECK(whole == pieces);

    for (const QByteArray &line : lines) {
        FUZZ_CHECK(!line.contains('\n'));
        FUZZ_CHECK(line.size() <= tunnelwire::maxMessageBytes);
        const requestreader::Reading request = requestreader::read(line);
        FUZZ_CHECK(request.id >= 0);
        if (request.endsConnection)
            FUZZ_CHECK(!request.ok());
        if (!request.ok() && request.id == 0)
            FUZZ_CHECK(request.endsConnection);
        if (request.id == 0)
            continue;
        // The id answered under is the one the line carried.
        boost::system::error_code ec;
        const boost::json::value v =
            boost::json::parse(std::string_view(line.constData(), size_t(line.size())), ec);
        FUZZ_CHECK(!ec && v.is_object());
        const boost::json::value *id = v.get_object().if_contains("id");
        FUZZ_CHECK(id && id->is_int64() && id->get_int64() == request.id);
        if (request.ok()) {
            const boost::json::value *method = v.get_object().if_contains("method");
            FUZZ_CHECK(method && method->is_string());
            FUZZ_CHECK(request.method == QString::fromUtf8(method->get_string().data(),
                                                           qsizetype(method->get_string().size())));
        }
    }
    return 0;
}
