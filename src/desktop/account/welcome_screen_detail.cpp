/*
 * Filters and checks what is typed as an account number, and picks a device's icon by its
 * platform. An edit passes first through digitsOnly, then through AccountNumberFormatter, which
 * groups the digits; both, like the validator, rest on digitsOf. No state is kept between calls.
 */
#include "desktop/account/welcome_screen_detail.h"

#include <array>

namespace welcome_detail {

namespace {
// Keeps ASCII 0 to 9 only; digits of other scripts, which QChar::isDigit would accept, are
// dropped.
QString digitsOf(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    return digits;
}
} // namespace

// "12a4" with the cursor at 3 becomes "124" with the cursor at 2.
EditValue digitsOnly(const EditValue &, const EditValue &newValue)
{
    // The cursor keeps its place among the digits that stay.
    const int before = int(digitsOf(newValue.text.left(newValue.cursor)).size());
    return {digitsOf(newValue.text), before};
}

EditValue AccountNumberFormatter::formatEditUpdate(const EditValue &, const EditValue &newValue) const
{
    const QString digits = digitsOf(newValue.text).left(accountNumberDigits);
    QString text;
    text.reserve(digits.size() + 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        text.append(digits[i]);
        // A space needs a further digit after it: "1234" stays as it is, "12345" becomes "1234 5".
        if ((i + 1) % 4 == 0 && i + 1 < digits.size())
            text.append(u' ');
    }
    return {text, int(text.size())};
}

EditValue filterAccountNumberEdit(const EditValue &oldValue, const EditValue &newValue)
{
    return AccountNumberFormatter().formatEditUpdate(oldValue, digitsOnly(oldValue, newValue));
}

std::optional<QString> validateAccountNumber(const std::optional<QString> &value)
{
    // A missing value counts as empty and so gets the error.
    if (digitsOf(value.value_or(QString())).size() == accountNumberDigits)
        return std::nullopt;
    return QStringLiteral("your_account_number_numbers");
}

QString withoutSpaces(const QString &number)
{
    QString result = number;
    result.remove(u' ');
    return result;
}

DeviceIcon deviceIconFor(const std::optional<QString> &source)
{
    struct Row {
        const char *source;
        DeviceIcon icon;
    };
    static constexpr std::array rows{
        Row{"android", {"android", 0xFFA4C639}},
        Row{"ios", {"apple", 0xFFFFFFFF}},
        Row{"windows", {"microsoft-windows", 0xFF0078D7}},
        Row{"macos", {"desktop-classic", 0xFF8E8E93}},
    };
    if (source)
        for (const Row &row : rows)
            if (*source == QLatin1String(row.source))
                return row.icon;
    // A missing platform ends here too, as does "Android", since case matters.
    return {"google-chrome", 0xFFFBBC05};
}

} // namespace welcome_detail
