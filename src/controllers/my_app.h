#pragma once

#include <QObject>
#include <QString>

class LocalizationService;
class Navigator;
class NoticeHost;

// The application root: owns the navigation stack and the notice host, shows
// the splash screen first, and offers both (with the localisation service) to
// the views. Later capabilities that live as long as the root hang off it.
class MyApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *navigator READ navigatorObject CONSTANT)
    Q_PROPERTY(QObject *notices READ noticesObject CONSTANT)
    Q_PROPERTY(QObject *localization READ localizationObject CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    MyApp(LocalizationService &localization, QObject *parent = nullptr);
    ~MyApp() override;

    // Makes this root the one that alerts and navigation reach.
    void install();
    // Installs the root and shows the first screen, which starts start-up.
    void start();

    Navigator &navigator() const { return *m_navigator; }
    NoticeHost &notices() const { return *m_notices; }
    LocalizationService &localization() const { return m_localization; }
    QString title() const { return QStringLiteral("Lumaveil VPN"); }

private:
    QObject *navigatorObject() const;
    QObject *noticesObject() const;
    QObject *localizationObject() const;

    LocalizationService &m_localization;
    Navigator *m_navigator;
    NoticeHost *m_notices;
};
