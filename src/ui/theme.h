#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The theme as the views see it: palette, font family, text styles by key and
// the input decoration.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QColor seed READ accent CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor textPrimary READ textPrimary CONSTANT)
    Q_PROPERTY(QColor textMuted READ textMuted CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    // Text colour of the light theme where a view gives none.
    Q_PROPERTY(QColor defaultText READ defaultText CONSTANT)

public:
    using QObject::QObject;

    QString fontFamily() const;
    QColor background() const;
    QColor textPrimary() const;
    QColor textMuted() const;
    QColor accent() const;
    QColor error() const;
    QColor defaultText() const { return QColor(0xFF1C1B1F); }

    Q_INVOKABLE int styleSize(const QString &key) const;
    Q_INVOKABLE int styleWeight(const QString &key) const;
    // Border colour of a decorated field in the given state.
    Q_INVOKABLE QColor inputBorder(bool enabled, bool focused, bool hasError) const;
    Q_INVOKABLE QColor inputFill() const;
    // The text cursor's blink period in milliseconds (0: it does not blink).
    Q_INVOKABLE int cursorFlashTime() const;
};
