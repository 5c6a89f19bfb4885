#include "servers/server_search.h"

#include "constants/theme_constants.h"

namespace serversearch {

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Folds text one character (code point) at a time; origin, when given,
// receives for every folded unit the index in text of the character it came
// from, so that a match in the folded form can be shown on the original.
QString foldMapped(QStringView text, std::vector<qsizetype> *origin)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype start = i;
        const char32_t cp =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                : text.at(i).unicode();
        i += cp > 0xFFFF ? 2 : 1;
        const auto put = [&](QChar c) {
            out.append(c);
            if (origin)
                origin->push_back(start);
        };
        if (cp < 0x80) {
            put(QChar(char16_t(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp)));
            continue;
        }
        const QString decomposed =
            text.mid(start, i - start).toString().normalized(QString::NormalizationForm_KD);
        for (QChar c : decomposed.toCaseFolded())
            if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
                put(c);
    }
    return out;
}

} // namespace

QString fold(QStringView text)
{
    if (isAscii(text))
        return text.toString().toLower();
    return foldMapped(text, nullptr);
}

QString foldQuery(QStringView query)
{
    return fold(query.trimmed());
}

QString emphasise(const QString &text, QStringView foldedQuery)
{
    std::vector<qsizetype> origin;
    const QString folded = foldMapped(text, &origin);
    const qsizetype at = foldedQuery.isEmpty() ? -1 : QStringView(folded).indexOf(foldedQuery);
    if (at < 0)
        return text.toHtmlEscaped();
    const qsizetype first = origin[size_t(at)];
    const qsizetype lastUnit = at + foldedQuery.size();
    // The emphasis ends where the character after the match begins, so that
    // marks taken off in folding stay with their letter.
    const qsizetype end = lastUnit < qsizetype(origin.size()) ? origin[size_t(lastUnit)] : text.size();
    // The list's titles are semi-bold already: bold would hardly show, the
    // accent colour does.
    static const QString open = QStringLiteral("<font color=\"#%1\">")
                                    .arg(ThemeConstants::accent & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    return text.left(first).toHtmlEscaped() + open + text.mid(first, end - first).toHtmlEscaped() +
           QStringLiteral("</font>") + text.mid(end).toHtmlEscaped();
}

} // namespace serversearch
