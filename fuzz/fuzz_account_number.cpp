// The account-number field: whatever is typed or pasted, the filters leave a
// well-formed value, filtering it again changes nothing, and the validator
// accepts it exactly when it holds all sixteen digits.
#include "desktop/account/welcome_screen_detail.h"
#include "fuzz_support.h"

namespace {

bool wellFormed(const QString &text)
{
    if (text.size() > 19 || text.endsWith(u' '))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool separator = (i + 1) % 5 == 0;
        if (separator ? text[i] != u' ' : !(text[i] >= u'0' && text[i] <= u'9'))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace welcome_detail;
    const QList<QByteArray> parts = fuzz::fields(data, size);
    const EditValue oldValue{fuzz::field(parts, 0), 0};
    // Typed text may hold anything, also what UTF-8 cannot carry.
    const QString typed = parts.size() > 2
                              ? QString::fromUtf16(reinterpret_cast<const char16_t *>(parts[2].constData()),
                                                   parts[2].size() / 2)
                              : fuzz::field(parts, 1);
    const int cursor =
        parts.size() > 3 ? int(qHash(parts[3]) % std::size_t(typed.size() + 1)) : int(typed.size());
    const EditValue filtered = filterAccountNumberEdit(oldValue, {typed, cursor});

    FUZZ_CHECK(wellFormed(filtered.text));
    FUZZ_CHECK(filtered.cursor == filtered.text.size());
    FUZZ_CHECK(filterAccountNumberEdit(filtered, filtered) == filtered);
    const QString digits = withoutSpaces(filtered.text);
    FUZZ_CHECK(validateAccountNumber(filtered.text).has_value() == (digits.size() != accountNumberDigits));
    // Sixteen digits as typed are taken whole, so the validator accepts them.
    qsizetype typedDigits = 0;
    for (const QChar c : typed)
        typedDigits += c >= u'0' && c <= u'9';
    if (typedDigits >= accountNumberDigits)
        FUZZ_CHECK(!validateAccountNumber(filtered.text));
    FUZZ_CHECK(validateAccountNumber(std::nullopt).has_value());
    return 0;
}
