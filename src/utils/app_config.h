#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Settings of the build, with the development overrides from the environment
// applied when the build allows them. Read once per process through get();
// tests may install their own with set().
struct AppConfig {
    QString apiHost;            // host[:port]
    QString updateHost;         // host[:port]
    QString webBaseUrl;         // e.g. https://www.lumaveil.example
    QString tunnelBundleId;
    QString version;            // product version, e.g. 1.0.0
    QString buildNumber;
    QString updatePublicKey;    // Base64 of the release key's Ed25519 public key
    QStringList probeUrls;
    QMap<QString, QString> sourceTokens; // keyed by platform name
    QString caFile;             // extra trusted CA (development only)
    QString configDir;          // preference folder override (development only)
    QString tunnelSocket;       // tunnel service channel override
    bool reportShownScreens = false; // console line per shown screen (benchmarks only)

    static AppConfig fromBuild();
    // The build settings with the LUMAVEIL_* environment variables laid over
    // them (only when the build allows development overrides).
    static AppConfig fromBuildAndEnvironment();

    static const AppConfig &get();
    static void set(const AppConfig &config);
};
