/*
 * Routes are kept in the order they were added, and a request goes to the first one whose pattern
 * and method both fit. Before any route is looked at, an oversized body and then an unaccepted
 * source token are refused. The handler receives the decoded segments, the language and the
 * token's platform in one ApiRequest, with the session filled in for device routes.
 */
#include "api/api_router.h"

#include "server/service_context.h"

#include <QUrl>

namespace {
bool matches(const QStringList &pattern, const QStringList &segments)
{
    if (pattern.size() != segments.size())
        return false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u"*" && pattern[i] != segments[i])
            return false;
    }
    return true;
}
} // namespace

void ApiRouter::add(HttpMethod method, const QString &pattern, Access access, Handler handler)
{
    m_routes.append({method, pattern.split(u'/'), access, std::move(handler)});
}

HttpResponse ApiRouter::handle(const HttpRequest &request, const QString &path) const
{
    // Read first because the refusals below are worded in this language.
    const QString language = languageOf(request.header("activeLang"));
    if (request.body.size() > maxBodyBytes)
        return refusal(413, language, Msg::BodyTooLarge);

    const QString sourceToken = QString::fromLatin1(request.header("sourceToken"));
    QString platform;
    for (const SourceToken &accepted : m_context.options.sourceTokens) {
        // Without the empty test, a request with no header would match an entry configured with an
        // empty token.
        if (!sourceToken.isEmpty() && accepted.token == sourceToken) {
            platform = accepted.platform;
            break;
        }
    }
    if (platform.isEmpty())
        return refusal(401, language, Msg::MissingSourceToken);

    // Segments are decoded one by one, so an encoded "/" stays inside its
    // segment and is refused by the handler's own validation.
    QStringList segments;
    for (const QString &segment : path.split(u'/'))
        segments << QUrl::fromPercentEncoding(segment.toLatin1());

    // Separates 405 from 404: a path that fits under another method keeps the search going but is
    // remembered.
    bool pathKnown = false;
    for (const Route &route : m_routes) {
        if (!matches(route.pattern, segments))
            continue;
        pathKnown = true;
        if (route.method != request.method)
            continue;
        ApiRequest api{request, segments, language, platform, std::nullopt};
        if (route.access == Access::Device) {
            api.session = m_context.accounts.session(QString::fromLatin1(request.header("token")));
            if (!api.session)
                return refusal(401, language, Msg::MissingToken);
        }
        return route.handler(api);
    }
    return refusal(pathKnown ? 405 : 404, language, pathKnown ? Msg::MethodNotAllowed : Msg::NotFound);
}
