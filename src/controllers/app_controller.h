#pragma once

#include <QCoroTask>
#include <QLocale>
#include <QObject>

class LocalizationService;
class PreferenceStore;
class WindowSizeService;

// Prepares the window and the start language before the root is mounted.
class AppController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QLocale locale READ locale NOTIFY localeChanged)

public:
    AppController(LocalizationService &localization, PreferenceStore &store, WindowSizeService &window,
                  QObject *parent = nullptr);

    // Sizes, centres and titles the window, resolves the start language and
    // brings the localisation service up in the locale in force.
    QCoro::Task<> init(QLocale system = QLocale::system());

    // The start locale (language and country of the start tag).
    QLocale locale() const { return m_locale; }
    QString startTag() const { return m_startTag; }

signals:
    void localeChanged();

private:
    LocalizationService &m_localization;
    PreferenceStore &m_store;
    WindowSizeService &m_window;
    QLocale m_locale{QLocale::English, QLocale::UnitedStates};
    QString m_startTag = QStringLiteral("en-US");
};
