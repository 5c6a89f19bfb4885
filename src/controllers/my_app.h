#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class LocalizationService;
class Navigator;
class NoticeHost;
class UpdaterController;

// The application root: owns the navigation stack, the notice host and the
// in-app updater, shows the splash screen first, and offers them (with the
// localisation service) to the views.
class SplashScreenDesktop;

class MyApp : public QObject {
    Q_OBJECT
    // Typed, so that the views' bindings are checked against what they use.
    Q_MOC_INCLUDE("platform/localization.h")
    Q_MOC_INCLUDE("updater/updater_controller.h")
    Q_MOC_INCLUDE("utils/navigator.h")
    Q_MOC_INCLUDE("utils/notice_host.h")
    Q_PROPERTY(Navigator *navigator READ navigatorObject CONSTANT)
    Q_PROPERTY(NoticeHost *notices READ noticesObject CONSTANT)
    Q_PROPERTY(LocalizationService *localization READ localizationObject CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(UpdaterController *updater READ updater NOTIFY updaterChanged)

public:
    MyApp(LocalizationService &localization, QObject *parent = nullptr);
    ~MyApp() override;

    // Makes this root the one that alerts and navigation reach.
    void install();
    // Installs the root, creates the updater and shows the first screen,
    // which starts start-up.
    void start();
    // Installs the root and shows the splash screen without starting
    // anything: what the first frame draws. start() then goes on from there.
    void showSplash();
    // Creates the updater once, with the archive address and the texts of the
    // language now in force; its version check starts at once.
    void createUpdater();
    // Null until created.
    UpdaterController *updater() const { return m_updater; }

    Navigator &navigator() const { return *m_navigator; }
    NoticeHost &notices() const { return *m_notices; }
    LocalizationService &localization() const { return m_localization; }
    QString title() const { return QStringLiteral("Lumaveil VPN"); }

signals:
    void updaterChanged();

private:
    Navigator *navigatorObject() const { return m_navigator; }
    NoticeHost *noticesObject() const { return m_notices; }
    LocalizationService *localizationObject() const { return &m_localization; }

    LocalizationService &m_localization;
    Navigator *m_navigator;
    NoticeHost *m_notices;
    UpdaterController *m_updater = nullptr;
    QPointer<SplashScreenDesktop> m_splash; // shown, not yet started
};
