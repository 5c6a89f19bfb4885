#pragma once

#include "utils/screen.h"

#include <QCoroTask>
#include <QVariantList>
#include <array>

// One of the fifteen interface languages, by its own name with its round flag.
struct LanguageEntry {
    const char *name; // UTF-8, never translated
    const char *code;
    const char *flag; // asset path
};

// The language screen: the fifteen languages with the current one marked. A
// tap only selects; "save" switches the interface language, remembers the
// choice for the next start and returns to the main screen. Back discards.
class LanguageScreenDesktop : public Screen {
    Q_OBJECT
    // One map per language, in order: {name, code, flag}.
    Q_PROPERTY(QVariantList languages READ languageRows CONSTANT)
    Q_PROPERTY(QString selectedCode READ selectedCode NOTIFY changed)

public:
    static const std::array<LanguageEntry, 15> &languages();

    explicit LanguageScreenDesktop(QObject *parent = nullptr);
    QString viewPath() const override { return QStringLiteral("desktop/settings/LanguageScreenDesktopView.qml"); }

    QVariantList languageRows() const;
    QString selectedCode() const { return m_selectedCode; }

    Q_INVOKABLE void select(const QString &code);
    Q_INVOKABLE void save() { saveSelection(); }
    // Home while signed in, otherwise the welcome screen; nothing is applied.
    Q_INVOKABLE void back();

    QCoro::Task<> saveSelection();

signals:
    void changed();

private:
    // The interface language written as language-COUNTRY.
    void followInterfaceLanguage();

    QString m_selectedCode;
};
