/*
 * Turns the theme and input constants into the Qt types that QML binds to; only the cursor's blink
 * period comes from the running platform.
 */
#include "ui/theme.h"

#include <QGuiApplication>
#include <QStyleHints>

#include "constants/input_constants.h"
#include "constants/theme_constants.h"

QString Theme::fontFamily() const { return QString::fromLatin1(ThemeConstants::fontFamily); }
// fromRgba() reads the top byte as alpha, so these constants have to be spelled 0xAARRGGBB:
// 0x202020 would come out fully transparent.
QColor Theme::background() const { return QColor::fromRgba(ThemeConstants::background); }
QColor Theme::textPrimary() const { return QColor::fromRgba(ThemeConstants::textPrimary); }
QColor Theme::textMuted() const { return QColor::fromRgba(ThemeConstants::textMuted); }
QColor Theme::accent() const { return QColor::fromRgba(ThemeConstants::accent); }
QColor Theme::error() const { return QColor::fromRgba(ThemeConstants::error); }

int Theme::styleSize(const QString &key) const { return ThemeConstants::styleForKey(key).size; }
int Theme::styleWeight(const QString &key) const { return ThemeConstants::styleForKey(key).weight; }

QColor Theme::inputBorder(bool enabled, bool focused, bool hasError) const
{
    return QColor::fromRgba(inputConstants().borderFor(enabled, focused, hasError));
}

QColor Theme::inputFill() const { return QColor::fromRgba(inputConstants().fillColor); }

// Asked anew on each call, so a changed platform setting shows at the next call.
int Theme::cursorFlashTime() const { return QGuiApplication::styleHints()->cursorFlashTime(); }
