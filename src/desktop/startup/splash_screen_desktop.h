#pragma once

#include "models/app_infos_model.h"
#include "models/app_update_policy.h"
#include "utils/screen.h"

#include <QCoroTask>

#include <optional>

// The first screen: the logo on the dark background while start-up runs. It
// fills the global state, enforces the version policy (cached, static file,
// app information, in that order), caches what the service publishes, checks
// the stored sign-in and hands the window to the welcome, home or
// forced-update screen.
class SplashScreenDesktop : public Screen {
    Q_OBJECT

public:
    using Screen::Screen;
    QString viewPath() const override { return QStringLiteral("desktop/startup/SplashScreenDesktopView.qml"); }

    // Starts the start-up sequence without waiting for it; finished() follows.
    void start();

    // "tr_TR" -> "TR", "en-US" -> "EN-US": the piece before the first
    // underscore, upper-cased.
    static QString activeLangFor(const QString &systemLocaleName);

signals:
    // The sequence has ended, wherever it led.
    void finished();

private:
    QCoro::Task<> startRunner();
    QCoro::Task<> checkActiveAccount();
    QCoro::Task<bool> maybeBlockWithPolicy(QString runningVersion, AppUpdatePolicy policy);

    // The steps that touch no state of the screen are static: they may run on
    // after the screen is gone (a late store write) without reaching into it.
    static QCoro::Task<> getDeviceInfos();
    static QCoro::Task<> loadCachedAppInfos();
    static QCoro::Task<> saveCachedAppInfos();
    static QCoro::Task<QString> getCurrentVersion();
    static QCoro::Task<std::optional<AppInfosModel>> fetchAppInfos();
    static QCoro::Task<std::optional<AppUpdatePolicy>> fetchStaticVersionPolicy();
    static QCoro::Task<> saveCachedUpdatePolicy(AppUpdatePolicy policy);
    static QCoro::Task<AppUpdatePolicy> loadCachedUpdatePolicy();
    static QCoro::Task<> openUpdatePage(QString downloadLink);

    bool m_started = false;
};
