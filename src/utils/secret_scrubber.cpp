#include "utils/secret_scrubber.h"

#include <QRegularExpression>

#include <QUrl>

#include <algorithm>
#include <array>
#include <functional>

namespace secretscrubber {
namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

// The console stamps each line it keeps on disk; a configuration written
// line by line then has a stamp before each of its lines.
#define LV_STAMP "(?:\\d{4}-\\d\\d-\\d\\dT[0-9:.]+Z )?"

// Characters people and programs put between the groups of an account
// number: spaces (no-break, thin and narrow ones too), tabs, dots, dashes
// (en and em dashes too) and slashes.
#define LV_GROUP_GAP "[ \\t.\\x{00A0}\\x{2009}\\x{202F}\\x{2013}\\x{2014}/-]{0,3}"
// A WireGuard key's Base64, standard or URL-safe: 42 characters, then one
// that carries the last bits (its two low bits are zero), then padding or
// nothing. One digit or sign at least, so a long word in an identifier stays.
#define LV_KEY                                                                                                 \
    "(?<![A-Za-z0-9+/_-])(?=[A-Za-z_-]{0,42}[0-9+/])[A-Za-z0-9+/_-]{42}[AEIMQUYcgkosw048](?:=|(?![A-Za-z0-9+/_=-]))"

const std::array<Rule, 7> &rules()
{
    static const std::array<Rule, 7> list{{
        // A WireGuard configuration, from its [Interface] to its last line of
        // sections, settings, comments and blank lines. Whatever follows
        // "[Interface]" on its own line goes too: a configuration inside a
        // JSON string has its line ends escaped.
        {QRegularExpression(QStringLiteral(
             "\\[Interface\\][^\\n]*"
             "(?:\\n" LV_STAMP "[^\\S\\n]*(?:\\[(?:Interface|Peer)\\][^\\S\\n]*|[A-Za-z][A-Za-z0-9]*[^\\S\\n]*=[^\\n]*|#[^\\n]*|)"
             "(?=\\n|$))*")),
         QStringLiteral("[WireGuard configuration removed]")},
        // Authorization schemes with their credentials.
        {QRegularExpression(QStringLiteral("\\b(Bearer|Token|Basic)[^\\S\\n]+[A-Za-z0-9._~+/-]+=*"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\\1 [removed]")},
        // The value of a header, setting or JSON member named like a secret:
        // "token: …", "PrivateKey = …", "\"account_number\":\"…\"" (but not
        // "show_account_number"), in brackets or not. Only a marker this
        // scrubber wrote and the note "(not set)" stay.
        {QRegularExpression(
             QStringLiteral("\\b([\\w-]*?token|private[_ ]?key|preshared[_ ]?key|secret|password|authorization|"
                            "account[_ ]?number)([\"']?[^\\S\\n]*[:=][^\\S\\n]*[\"']?)"
                            "(?!\\(not set\\)|\\[[^\\]\\n]*removed\\])"
                            "([^\\s\"',;&}][^\\s\"',;&}]*)"),
             QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\\1\\2[removed]")},
        // WireGuard keys: 32 bytes in Base64.
        {QRegularExpression(QStringLiteral(LV_KEY)), QStringLiteral("[key removed]")},
        // Device tokens and other long hex secrets (a key in hex included).
        {QRegularExpression(QStringLiteral("(?<![0-9A-Fa-f])[0-9A-Fa-f]{32,}(?![0-9A-Fa-f])")),
         QStringLiteral("[token removed]")},
        // Signed web tokens.
        {QRegularExpression(QStringLiteral("\\beyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*")),
         QStringLiteral("[token removed]")},
        // Account numbers: 16 digits, in groups of four or not.
        {QRegularExpression(QStringLiteral("(?<![0-9])[0-9]{4}(?:" LV_GROUP_GAP "[0-9]{4}){3}(?![0-9])")),
         QStringLiteral("[account number removed]")},
    }};
    return list;
}

#undef LV_STAMP
#undef LV_GROUP_GAP
#undef LV_KEY

// A run of Base64 long enough to hold a configuration: what decodes to text
// with a WireGuard private key in it goes whole.
const QRegularExpression &base64Blob()
{
    static const QRegularExpression blob(QStringLiteral("(?<![A-Za-z0-9+/_-])[A-Za-z0-9+/_-]{60,}={0,2}"));
    return blob;
}

// Text written in another form, read as plain text too: percent-encoded
// (an address's query) and JSON-escaped ("\/"). A run of such text whose
// plain reading holds a secret is replaced by its scrubbed plain reading.
const QRegularExpression &encodedRun()
{
    static const QRegularExpression run(
        QStringLiteral("[A-Za-z0-9+/=_.~%\\\\-]*(?:%[0-9A-Fa-f]{2}|\\\\/)[A-Za-z0-9+/=_.~%\\\\-]*"));
    return run;
}

QString replaceMatches(const QString &text, const QRegularExpression &pattern,
                       const std::function<QString(const QString &)> &replacement)
{
    QString out;
    qsizetype from = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(from, match.capturedStart() - from);
        out += replacement(match.captured());
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

QString scrubPlain(const QString &text)
{
    QString out = replaceMatches(text, base64Blob(), [](const QString &blob) {
        QString standard = blob;
        standard.replace(u'-', u'+').replace(u'_', u'/');
        const QByteArray decoded = QByteArray::fromBase64(standard.toLatin1());
        return decoded.contains("PrivateKey") ? QStringLiteral("[WireGuard configuration removed]") : blob;
    });
    for (const Rule &rule : rules())
        out.replace(rule.pattern, rule.replacement);
    return out;
}

// A pattern for a known value: a number's digits with any short run of
// other characters between them, anything else as it is.
QRegularExpression knownPattern(const QString &secret)
{
    QString digits;
    for (const QChar c : secret)
        if (c.isDigit())
            digits += c;
    const bool number = digits.size() >= 8 && std::all_of(secret.cbegin(), secret.cend(), [](QChar c) {
                            return c.isDigit() || !c.isLetter();
                        });
    if (!number)
        return QRegularExpression(QRegularExpression::escape(secret));
    QStringList parts;
    for (const QChar c : digits)
        parts << QString(c);
    return QRegularExpression(QStringLiteral("(?<![0-9])") + parts.join(QStringLiteral("[^0-9]{0,3}")) +
                              QStringLiteral("(?![0-9])"));
}

} // namespace

QString scrub(const QString &text, const QStringList &known)
{
    QString out = text;
    // Known values first, before a rule cuts one into pieces. Short ones
    // would take ordinary words with them.
    for (const QString &secret : known)
        if (secret.trimmed().size() >= 8)
            out.replace(knownPattern(secret.trimmed()), QStringLiteral("[secret removed]"));
    out = replaceMatches(out, encodedRun(), [&known](const QString &run) {
        QString plain = QUrl::fromPercentEncoding(run.toUtf8());
        plain.replace(QStringLiteral("\\/"), QStringLiteral("/"));
        if (plain == run)
            return run;
        const QString scrubbed = scrub(plain, known);
        return scrubbed == plain ? run : scrubbed;
    });
    return scrubPlain(out);
}

} // namespace secretscrubber
