#include "utils/secret_scrubber.h"

#include <QRegularExpression>

#include <array>

namespace secretscrubber {
namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

// The console stamps each line it keeps on disk; a configuration written
// line by line then has a stamp before each of its lines.
#define LV_STAMP "(?:\\d{4}-\\d\\d-\\d\\dT[0-9:.]+Z )?"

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
        // "show_account_number"). A value in brackets is a marker or a note
        // such as "(not set)", and stays.
        {QRegularExpression(
             QStringLiteral("\\b([\\w-]*?token|private[_ ]?key|preshared[_ ]?key|secret|password|authorization|"
                            "account[_ ]?number)([\"']?[^\\S\\n]*[:=][^\\S\\n]*[\"']?)"
                            "([^\\s\"',;&}(\\[][^\\s\"',;&}]*)"),
             QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\\1\\2[removed]")},
        // WireGuard keys: 32 bytes in Base64.
        {QRegularExpression(QStringLiteral("(?<![A-Za-z0-9+/])[A-Za-z0-9+/]{43}=(?![A-Za-z0-9+/=])")),
         QStringLiteral("[key removed]")},
        // Device tokens and other long hex secrets (a key in hex included).
        {QRegularExpression(QStringLiteral("(?<![0-9A-Fa-f])[0-9A-Fa-f]{32,}(?![0-9A-Fa-f])")),
         QStringLiteral("[token removed]")},
        // Signed web tokens.
        {QRegularExpression(QStringLiteral("\\beyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*")),
         QStringLiteral("[token removed]")},
        // Account numbers: 16 digits, in groups of four or not.
        {QRegularExpression(QStringLiteral("(?<![0-9])[0-9]{4}(?:[ \\x{00A0}-]?[0-9]{4}){3}(?![0-9])")),
         QStringLiteral("[account number removed]")},
    }};
    return list;
}

#undef LV_STAMP

} // namespace

QString scrub(const QString &text, const QStringList &known)
{
    QString out = text;
    // Known values first, before a rule cuts one into pieces. Short ones
    // would take ordinary words with them.
    for (const QString &secret : known)
        if (secret.trimmed().size() >= 8)
            out.replace(secret.trimmed(), QStringLiteral("[secret removed]"));
    for (const Rule &rule : rules())
        out.replace(rule.pattern, rule.replacement);
    return out;
}

} // namespace secretscrubber
