#pragma once

class AppLifecycle;
class AppVersionQuery;
class Clipboard;
class Connection;
class ConnectionHealth;
class ConsoleRing;
class EmbeddedWebViewFactory;
class LocalizationService;
class LoginAutostart;
class Navigator;
class NoticeHost;
class PreferenceStore;
class QNetworkAccessManager;
class SavedServers;
class TunnelPlugin;
class TunnelServiceLog;
class UpdaterPlatform;
class UrlLauncher;

// What the static services (ApiManager, AlertManager, ...) reach behind their
// statics: one process-wide set of collaborators that main wires and tests
// replace. Nothing here is owned.
struct AppContext {
    Navigator *navigator = nullptr;
    NoticeHost *notices = nullptr;
    PreferenceStore *preferences = nullptr;
    LocalizationService *localization = nullptr;
    QNetworkAccessManager *network = nullptr;
    AppVersionQuery *appVersion = nullptr;
    UrlLauncher *urlLauncher = nullptr;
    Clipboard *clipboard = nullptr;
    TunnelPlugin *tunnel = nullptr;
    // The one connection of the process: every way of connecting and
    // disconnecting (the home screen's button, the tray, the blocked banner,
    // auto-connect, quitting) goes through it. Null where nothing made one
    // (some tests): a home screen then keeps one of its own.
    Connection *connection = nullptr;
    // Keeps the tunnel the user asked for up; null where nothing does.
    ConnectionHealth *health = nullptr;
    AppLifecycle *lifecycle = nullptr;
    // Null where the client has no web view: the page viewer says so.
    EmbeddedWebViewFactory *webViews = nullptr;
    UpdaterPlatform *updater = nullptr;
    // The favourite and recent servers; null where nothing keeps them.
    SavedServers *savedServers = nullptr;
    // The console's recent lines on disk, for the diagnostics archive; null
    // where none are kept.
    const ConsoleRing *consoleRing = nullptr;
    // The tunnel service's recent lines, for the same archive.
    TunnelServiceLog *serviceLog = nullptr;
    // The "Start at login" entry; null where the client cannot start at
    // login (the settings screen then disables the switch).
    LoginAutostart *autostart = nullptr;

    static AppContext &get();
    // The preferences every screen reads and writes (main installs them).
    static PreferenceStore &preferenceStore() { return *get().preferences; }
    // Installs a new context (tests); returns the previous one.
    static AppContext install(const AppContext &context);
};
