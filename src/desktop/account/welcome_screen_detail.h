#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The welcome screen's private pieces: the account-number field's input
// filters and validator, and the platform icon of a registered device.
namespace welcome_detail {

inline constexpr int accountNumberDigits = 16;

// A field value with its cursor.
struct EditValue {
    QString text;
    int cursor = 0;
    bool operator==(const EditValue &) const = default;
};

// The first input filter: digits only.
EditValue digitsOnly(const EditValue &oldValue, const EditValue &newValue);

// The second input filter: at most 16 digits in groups of four separated by
// single spaces, never ending in a space, the cursor at the end. It works
// from the new value alone, so a deleted separator simply comes back.
struct AccountNumberFormatter {
    EditValue formatEditUpdate(const EditValue &oldValue, const EditValue &newValue) const;
};

// Both filters of the field, in order.
EditValue filterAccountNumberEdit(const EditValue &oldValue, const EditValue &newValue);

// The field's validator: the translation key of its error, or nothing when
// the value holds exactly 16 digits once every non-digit is removed.
std::optional<QString> validateAccountNumber(const std::optional<QString> &value);

// The digits of an account number as typed ("1234 5678 ..." -> "12345678...").
QString withoutSpaces(const QString &number);

// The icon of a registered device by its platform, compared exactly.
struct DeviceIcon {
    const char *icon; // file name under assets/icons, without ".svg"
    std::uint32_t color;
};
DeviceIcon deviceIconFor(const std::optional<QString> &source);

} // namespace welcome_detail
