// The gallery's scenes: the client's screens put in fixed states, for the
// gallery to render and for the view tests that go through every screen.

#include "controllers/my_app.h"
#include "desktop/servers/change_server_screen_desktop.h"
#include "desktop/account/created_account_screen_desktop.h"
#include "desktop/account/delete_account_screen_desktop.h"
#include "desktop/home/home_screen_desktop.h"
#include "desktop/settings/settings_screen_desktop.h"
#include "desktop/startup/splash_screen_desktop.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "gallery.h"
#include "globals/app_globals.h"
#include "globals/saved_servers.h"
#include "platform/login_autostart.h"
#include "platform/preference_store.h"
#include "platform/tunnel_plugin.h"
#include "updater/updater_controller.h"
#include "utils/alert_manager.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"
#include "widgets/forced_update_screen.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <boost/json/parse.hpp>
#include <cmath>
#include <functional>

namespace {

// Has no state or logic of its own: it only names the QML sheet, so that the navigator can show it
// like the other screens.
class KitScreen : public Screen {
public:
    QString viewPath() const override { return QStringLiteral("qrc:/gallery/KitSheet.qml"); }
};

} // namespace

namespace gallery {

// Runs a nested event loop that a timer ends, so timers, signals and repaints are handled while
// the caller waits. Queued work can therefore change screens or state before this returns.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Fills or empties the account globals. Callers do this before building their screen. Scenes that
// do not call it, such as the splash and server scenes, keep the account state left by the scene
// before.
void signIn(bool signedIn)
{
    AppGlobals::accountNumber = signedIn ? QStringLiteral("4821937465019283") : QString();
    AppGlobals::deviceToken = signedIn ? QStringLiteral("gallery-token") : QString();
    AppGlobals::thisDeviceName = signedIn ? QStringLiteral("Quiet Falcon") : QString();
    AppGlobals::showAccountNumber = false;
    // Goes through pointers so that the assignment reaches the globals; a list of plain bools
    // would only hold copies.
    for (bool *flag : {&AppGlobals::termsOfServiceActive, &AppGlobals::privacyPolicyActive,
                       &AppGlobals::cookiePolicyActive, &AppGlobals::refundPolicyActive})
        *flag = true;
}

QString silentProbe()
{
    // One server for the whole process: the system picks a free port on the first call and later
    // calls return the same address. No code here takes up the connections, so a TLS handshake
    // gets no reply. The address ends in a slash, so callers append a path without a leading one.
    static QTcpServer server;
    if (!server.isListening())
        server.listen(QHostAddress::LocalHost);
    return QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort());
}

} // namespace gallery

namespace {
using namespace gallery;

// Returns the screen so that a scene can type into it, start a login or show a refusal right after
// it becomes current.
WelcomeScreenDesktop *showWelcome(MyApp &app)
{
    signIn(false);
    auto *welcome = new WelcomeScreenDesktop;
    app.navigator().replaceAll(welcome);
    return welcome;
}

// The tunnel service as a scene wants it: "status" tells the scene's status,
// everything else is answered at once.
class SceneTunnel final : public TunnelPlugin {
public:
    SceneTunnel() : TunnelPlugin(TunnelSettings::fromBuild()) {}
    QString status = QStringLiteral("disconnected");
    void listen() override {}
    // Reports success without waiting. Inside this class the name hides gallery::settle.
    bool settle(std::chrono::milliseconds) override { return true; }
    // Stores the status before emitting, so a listener that answers the signal with a "status"
    // request gets the same value.
    void show(const QString &s)
    {
        status = s;
        emit statusReported(s);
    }
    // What the service says about protection; nothing: it is out of reach.
    void protect(std::optional<TunnelProtection> protection)
    {
        // An empty optional and a default TunnelProtection differ: the first reports the channel
        // as gone, the second is a real report with default values.
        if (protection)
            protectionReported(*protection);
        else
            reportChannelGone();
    }

protected:
    // Awaits nothing, so the answer does not depend on a service or on time passing. The arguments
    // are ignored, and a method other than "status" gets a default-constructed answer.
    QCoro::Task<TunnelAnswer> request(QString method, boost::json::object) override
    {
        TunnelAnswer a;
        if (method == u"status")
            a.result = boost::json::string(status.toStdString());
        co_return a;
    }
};

// Built on first use rather than before main, and shared: the stage gets this same object through
// tunnel(), so what a scene reports here reaches the application. Its state carries over from
// scene to scene.
SceneTunnel &sceneTunnel()
{
    static SceneTunnel tunnel;
    return tunnel;
}

// The entries cover the cases the list has to draw: four sources in lower case, and a fifth device
// with a capitalised source and no display name, whose field stays at its default.
std::vector<authloginfailed::Devices> galleryDevices()
{
    const auto device = [](const char *id, const char *source, const char *name, const char *date) {
        authloginfailed::Devices d;
        d.id = QString::fromLatin1(id);
        if (source)
            d.source = QString::fromLatin1(source);
        if (name)
            d.displayName = QString::fromUtf8(name);
        d.registeredAt = QString::fromLatin1(date);
        return d;
    };
    return {device("1", "android", "Pixel 8", "2026-03-14 09:12"),
            device("2", "ios", "iPhone 15", "2026-05-02 18:40"),
            device("3", "windows", "Office PC", "2026-07-21 08:05"),
            device("4", "macos", "MacBook Air", "2026-09-30 21:17"),
            device("5", "Windows", nullptr, "2026-11-11 11:11")};
}

// Writes the selected server straight into the globals, so it is called before the screen that
// shows it is built. An empty flag text goes with a country code; the "home-flag-text" scene does
// the reverse.
void chooseServer(const char *flag, const char *location, const char *countryCode, const char *code)
{
    AppGlobals::selectedServerFlag = QString::fromUtf8(flag);
    AppGlobals::selectedServerLocation = QString::fromUtf8(location);
    AppGlobals::selectedServerCountryCode = QString::fromLatin1(countryCode);
    AppGlobals::selectedServerCode = QString::fromLatin1(code);
    AppGlobals::selectedServerToken = QStringLiteral("gallery");
}

// The screen is placed first and the tunnel reports afterwards, so the report finds it already
// there. The default protection clears what an earlier blocked scene left in the shared tunnel; a
// scene that wants another protection must report it after this call.
HomeScreenDesktop *showHome(MyApp &app, const char *status)
{
    signIn(true);
    auto *home = new HomeScreenDesktop;
    app.navigator().replaceAll(home);
    sceneTunnel().show(QString::fromLatin1(status));
    sceneTunnel().protect(TunnelProtection{});
    settle();
    app.notices().dismiss(); // offline: the service is never reached
    return home;
}

// A minute of traffic as the counters would have told it: a download that
// swells and ebbs, a steady trickle up, the last handshake 42 s ago.
void feedStatistics(ConnectionStatistics &statistics)
{
    // A fixed start time keeps the samples the same on every run.
    const qint64 start = 1'700'000'000;
    // The totals start at 700 MiB received and 46 MiB sent, as if the connection had already
    // carried traffic.
    quint64 rx = 734'003'200, tx = 48'234'496;
    // The inclusive bound gives one sample more than there are seconds, since a rate needs a total
    // at both ends of its interval.
    for (int second = 0; second <= ConnectionStatistics::historySeconds; ++second) {
        rx += quint64(900'000 + 700'000 * std::sin(second / 6.0) + 250'000 * std::sin(second * 1.7));
        // Adds between 35,000 and 85,000 bytes a second; the first step, with a cosine of 1, adds
        // 85,000.
        tx += quint64(60'000 + 25'000 * std::cos(second / 4.0));
        // The samples carry one handshake time, start + 18. With a history of 60 seconds the last
        // sample lies at start + 60, which gives the age of 42 s.
        statistics.addSample({rx, tx, start + 18, QStringLiteral("192.0.2.10:51820")}, second * 1000,
                             start + second);
    }
}

// Here the tunnel reports before the screen exists, unlike in showHome(), so the screen starts out
// with that state. Setting "disconnected" also undoes the status of an earlier home scene.
void showSettings(MyApp &app, std::optional<TunnelProtection> protection)
{
    signIn(true);
    sceneTunnel().show(QStringLiteral("disconnected"));
    sceneTunnel().protect(protection);
    app.navigator().replaceAll(new SettingsScreenDesktop);
    settle();
}

// The entries differ on purpose: a country with two cities, a city with two protocols, servers
// without a protocol, a flag that is no country's, and a country without a flag whose key differs
// from its code. The adjacent literals join into one JSON text. The saved-server scenes repeat its
// keys, codes and tokens, so change them together.
const char *kCatalogue =
    R"({"servers":{"DE":{"country":{"code":"DE","flag":"\ud83c\udde9\ud83c\uddea","country":"Germany"},"cities":{)"
    R"("FRA":{"city":{"code":"FRA","city":"Frankfurt"},"servers":[{"code":"de-fra-01","protocol":"wireguard","server_token":"a"},)"
    R"({"code":"de-fra-02","protocol":"openvpn","server_token":"b"}]},)"
    R"("BER":{"city":{"code":"BER","city":"Berlin"},"servers":[{"code":"de-ber-01","protocol":"wireguard","server_token":"c"}]}}},)"
    R"("UAE":{"country":{"code":"UAE","flag":"\ud83c\udde6\ud83c\uddea","country":"United Arab Emirates"},"cities":{)"
    R"("DXB":{"city":{"code":"DXB","city":"Dubai"},"servers":[{"code":"ae-dxb-01","protocol":"wireguard","server_token":"d"}]}}},)"
    R"("QQ":{"country":{"code":"QQ","flag":"\ud83c\uddf6\ud83c\uddf6","country":"Flag as text"},"cities":{)"
    R"("X":{"city":{"code":"X","city":"X"},"servers":[{"code":"qq-1","server_token":"e"}]}}},)"
    R"("NONE":{"country":{"code":"Z","country":"No flag at all"},"cities":{)"
    R"("Y":{"city":{"code":"Y","city":"Y"},"servers":[{"code":"zz-1","server_token":"f"}]}}}}})";

// Favourites and recents of their own for each server scene, in a store of
// their own, so that one scene's stars do not show in the next.
SavedServers &freshSavedServers()
{
    // The declaration order matters: statics are destroyed in reverse, so the saved servers go
    // before the store they use, and the store before the folder with its files.
    static std::unique_ptr<QTemporaryDir> dir;
    static std::unique_ptr<PreferenceStore> store;
    static std::unique_ptr<SavedServers> saved;
    // Released in order of dependence for the same reason; replacing the folder afterwards deletes
    // the previous one with its files.
    saved.reset();
    store.reset();
    dir = std::make_unique<QTemporaryDir>();
    store = std::make_unique<PreferenceStore>(
        dir->filePath(QStringLiteral("preferences.ini")),
        std::make_unique<FileSecretStore>(dir->filePath(QStringLiteral("credentials.json"))));
    saved = std::make_unique<SavedServers>(*store);
    // The context holds a plain pointer to an object owned here. Nothing between the resets above
    // and this line may use it, so the event loop must not run in between.
    AppContext::get().savedServers = saved.get();
    return *saved;
}

// Settles and clears notices before it puts the catalogue in, so that what the screen does by
// itself without a service comes first and the fixed list has the last word.
ChangeServerScreenDesktop *showServers(MyApp &app, bool expanded)
{
    chooseServer("", "Frankfurt, Germany", "DE", "de-fra-01");
    auto *screen = new ChangeServerScreenDesktop;
    app.navigator().replaceAll(screen);
    settle();
    app.notices().dismiss();
    // Wraps the catalogue in the envelope of a successful reply, so it goes through the ordinary
    // parser. Malformed JSON would make boost::json::parse throw.
    Result<ServersModel> model = ServersModel::fromJson(
        boost::json::parse(std::string(R"({"status":{"status":"success"},"data":)") + kCatalogue + "}")
            .get_object());
    // Takes the value without a check, which relies on the constant catalogue being one the model
    // accepts.
    screen->servers().setCatalogue(std::move(model).value());
    if (expanded) {
        screen->servers().toggle(0);
        screen->servers().toggle(1);
    }
    return screen;
}

// Leaves the kind, the city key and the flag at their defaults; a caller that needs another value
// sets it on the returned copy.
SavedServer savedServer(const char *countryKey, const char *code, const char *location, const char *token)
{
    SavedServer server;
    server.countryKey = QString::fromUtf8(countryKey);
    server.code = QString::fromUtf8(code);
    server.location = QString::fromUtf8(location);
    server.token = QString::fromUtf8(token);
    return server;
}

// Two starred servers (one the catalogue no longer lists) and a starred
// city, then three recent connections.
void showSavedServers(MyApp &app)
{
    // The new store comes first and is filled before showServers() builds the screen, so the list
    // starts with these entries.
    SavedServers &saved = freshSavedServers();
    saved.toggleFavourite(savedServer("DE", "de-fra-01", "Frankfurt, Germany", "a"));
    SavedServer berlin;
    // A city is stored by its country and city keys, "DE" and "BER", without a server code or
    // token.
    berlin.kind = SavedServer::Kind::City;
    berlin.countryKey = QStringLiteral("DE");
    berlin.cityKey = QStringLiteral("BER");
    berlin.location = QStringLiteral("Berlin, Germany");
    saved.toggleFavourite(berlin);
    // Neither the country nor the server is in kCatalogue, so the entry has to bring its own flag.
    SavedServer gone = savedServer("NL", "nl-ams-03", "Amsterdam, Netherlands", "x");
    gone.flag = QStringLiteral("\U0001F1F3\U0001F1F1");
    saved.toggleFavourite(gone);
    // A fixed UTC time keeps the order and dates the same on every run: the connections fall on
    // 14, 15 and 16 December, recorded oldest first.
    const QDateTime at(QDate(2026, 12, 16), QTime(18, 5), Qt::UTC);
    saved.recordConnection(savedServer("DE", "de-ber-01", "Berlin, Germany", "c"), at.addDays(-2));
    saved.recordConnection(savedServer("UAE", "ae-dxb-01", "Dubai, United Arab Emirates", "d"),
                           at.addDays(-1));
    saved.recordConnection(savedServer("DE", "de-fra-01", "Frankfurt, Germany", "a"), at);
    showServers(app, false);
}

QObject *findInWindow(const char *objectName);

// The search field as typed into: the list shows what matches.
void showSearch(MyApp &app, const char *query)
{
    SavedServers &saved = freshSavedServers();
    saved.toggleFavourite(savedServer("DE", "de-fra-01", "Frankfurt, Germany", "a"));
    showServers(app, false);
    // Set once the catalogue is in place, so there is something to match. If the field is not in
    // the window, the scene shows the unfiltered list.
    if (QObject *field = findInWindow("serverSearchField"))
        field->setProperty("text", QString::fromUtf8(query));
}

// Clears notices first, because the gallery leaves the notice of an alert scene standing and it
// would show up in the next scene.
void showSplash(MyApp &app)
{
    app.notices().dismiss();
    app.navigator().replaceAll(new SplashScreenDesktop);
}

// Not owned. It is null until setWindow() is called, and lookups then find nothing.
QQuickWindow *g_window = nullptr;

// Searches the visual tree: the views of the navigation stack are not
// QObject children of the window.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    // Covers two cases at once: a null item returns null and a match returns itself. The search
    // goes depth first with a parent before its children, so with duplicate names the first one
    // met wins.
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QObject *findInWindow(const char *objectName)
{
    return g_window ? findItem(g_window->contentItem(), QString::fromLatin1(objectName)) : nullptr;
}

// The states exclude one another; updateIn() turns the chosen one into the separate flags of
// UpdaterState. Offer sets no flag beyond the ones shared by all.
enum class UpdateStage { Offer, Mandatory, Downloading, Downloaded, Failed, Managed };

UpdaterState updateIn(UpdateStage stage)
{
    UpdaterState state;
    state.updateNeeded = true;
    state.appName = QStringLiteral("Lumaveil VPN");
    state.versionText = QStringLiteral("1.4.0");
    state.totalSizeKiB = 38.6 * 1024;
    state.releaseNotes = {QStringLiteral("Connects faster after the computer wakes up"),
                          QStringLiteral("Server list remembers the expanded countries"),
                          QStringLiteral("Fixes a crash when the tunnel service restarts")};
    state.mandatory = stage == UpdateStage::Mandatory;
    state.downloading = stage == UpdateStage::Downloading;
    state.downloaded = stage == UpdateStage::Downloaded;
    // While downloading, 38.6 MiB is 39526.4 KiB, and 0.437 of that is about 17273 KiB, or 16.9
    // MiB. A finished download counts in full, the other stages as 0.
    state.progress = stage == UpdateStage::Downloading ? 0.437 : stage == UpdateStage::Downloaded ? 1 : 0;
    state.downloadedSizeKiB = state.totalSizeKiB * state.progress;
    if (stage == UpdateStage::Failed)
        state.failure =
            QStringLiteral("Failed to download file: https://updates.lumaveil.example/updates/builds/"
                           "1.4.0/data/app.dll");
    state.managed = stage == UpdateStage::Managed;
    return state;
}

// The settings scrolled to their end: both start-up switches on (the
// autostart entry in a folder of the scene's own) and a diagnostics archive
// just written, with its line under the row.
void showSettingsEnd(MyApp &app)
{
    // Both are static because the context keeps a pointer to the autostart object after this
    // function returns. The folder is declared first, so it outlives the object that works in it.
    static QTemporaryDir folder;
    static LoginAutostart autostart(folder.filePath(QStringLiteral("autostart")), QStringLiteral("lumaveil-vpn"));
    autostart.setEnabled(true);
    AppContext::get().autostart = &autostart;
    // Written and awaited before the settings screen is built. The value stays in the preferences
    // for the scenes that follow.
    QCoro::waitFor(AppContext::get().preferences->writeFlag(prefkeys::connectOnStart, true));
    showSettings(app, TunnelProtection{false, true, false});
    // Relies on showSettings() having just made a SettingsScreenDesktop current; the result is
    // used without a null check.
    auto *screen = qobject_cast<SettingsScreenDesktop *>(app.navigator().current());
    screen->exportDiagnostics(QUrl::fromLocalFile(folder.filePath(screen->suggestedDiagnosticsName())));
    // Gives the export time to finish and its line time to appear. The height is read next, and a
    // line added later would lie below the scrolled end.
    settle(800);
    // The end is the content height less the visible height: 900 in a view of 720 scrolls to 180,
    // while content shorter than the view stays at 0.
    if (QObject *list = findInWindow("settingsList"))
        list->setProperty("contentY", qMax(0.0, list->property("contentHeight").toReal() -
                                                    list->property("height").toReal()));
    settle();
}

// The splash screen with the update card in one state; collapsed, the column
// is scrolled so far that the header has shrunk to its smallest.
void showUpdate(MyApp &app, UpdateStage stage, bool collapsed)
{
    // The splash screen is placed first, then the updater gets its state, and only after settling
    // is the card looked up, since its items have to be in the window to be found.
    showSplash(app);
    app.createUpdater();
    app.updater()->setState(updateIn(stage));
    settle();
    if (collapsed) {
        if (QObject *overlay = findInWindow("splashUpdateOverlay"))
            overlay->setProperty("contentY", 208);
    }
}

// The home screen after an update became available: the sidebar's footer
// offers it, and opened, the card lies over the screen.
void showWaitingUpdate(MyApp &app, bool opened)
{
    chooseServer("", "Frankfurt, Germany", "DE", "de-fra-01");
    showHome(app, "disconnected");
    app.createUpdater();
    app.updater()->setState(updateIn(UpdateStage::Offer));
    // The offer is set and then closed, which leaves the update available with its card shut.
    // openCard() brings the card back for the second scene.
    app.updater()->closeOffer();
    settle();
    if (opened) {
        app.updater()->openCard();
        settle();
    }
}

// Scenes run one after another in a single process, so account, server and tunnel state carry over
// where a scene does not set its own. Keep that in mind when adding or moving one.
std::vector<Scene> allScenes()
{
    // Builds the prepare function for one alert. It captures the two pointers, not the text, so
    // the arguments must be string literals or live as long as the scene. These scenes also need
    // showsAlert set, or the gallery dismisses the notice before the picture.
    const auto alert = [](const char *kind, const char *message) {
        return [kind, message](MyApp &app) {
            showSplash(app);
            settle();
            AlertManager::showAlert(QString::fromLatin1(kind), QString::fromUtf8(message));
        };
    };
    std::vector<Scene> all{
        {"splash", showSplash},
        {"update-offer", [](MyApp &app) { showUpdate(app, UpdateStage::Offer, false); }},
        {"update-offer-collapsed", [](MyApp &app) { showUpdate(app, UpdateStage::Offer, true); }},
        {"update-mandatory", [](MyApp &app) { showUpdate(app, UpdateStage::Mandatory, false); }},
        {"update-mandatory-collapsed", [](MyApp &app) { showUpdate(app, UpdateStage::Mandatory, true); }},
        {"update-downloading", [](MyApp &app) { showUpdate(app, UpdateStage::Downloading, false); }},
        {"update-downloading-collapsed", [](MyApp &app) { showUpdate(app, UpdateStage::Downloading, true); }},
        {"update-downloaded", [](MyApp &app) { showUpdate(app, UpdateStage::Downloaded, false); }},
        {"update-downloaded-collapsed", [](MyApp &app) { showUpdate(app, UpdateStage::Downloaded, true); }},
        {"update-failed", [](MyApp &app) { showUpdate(app, UpdateStage::Failed, false); }},
        {"update-failed-collapsed", [](MyApp &app) { showUpdate(app, UpdateStage::Failed, true); }},
        {"update-managed", [](MyApp &app) { showUpdate(app, UpdateStage::Managed, false); }},
        {"update-waiting-sidebar", [](MyApp &app) { showWaitingUpdate(app, false); }},
        {"update-card-over-home", [](MyApp &app) { showWaitingUpdate(app, true); }},
        {"update-release-notes",
         [](MyApp &app) {
             showUpdate(app, UpdateStage::Offer, false);
             // Raises the button's own signal by name, so the handlers run as for a real click.
             // The restart button below uses "activated" instead; each name has to match the
             // signal its QML item declares.
             if (QObject *button = findInWindow("releaseNotesButton"))
                 QMetaObject::invokeMethod(button, "clicked");
         }},
        {"update-restart-confirmation",
         [](MyApp &app) {
             showUpdate(app, UpdateStage::Downloaded, false);
             if (QObject *button = findInWindow("restartButton"))
                 QMetaObject::invokeMethod(button, "activated");
         }},
        {"alert-error", alert("error", "No active internet connection found!"), true},
        {"alert-success", alert("success", "Your account number has been copied."), true},
        {"alert-warning", alert("warning", "This account already has the maximum number of devices."), true},
        {"alert-help",
         alert("help", "A new version is being downloaded in the background; the application "
                       "will offer a restart when it is ready."),
         true},
        {"forced-update",
         [](MyApp &app) {
             app.notices().dismiss();
             app.navigator().replaceAll(
                 new ForcedUpdateScreen(QStringLiteral("1.3.9"), QStringLiteral("1.4.0"), {}));
         }},
        {"home-disconnected",
         [](MyApp &app) {
             chooseServer("", "Frankfurt, Germany", "DE", "de-fra-01");
             showHome(app, "disconnected");
         }},
        {"home-connecting",
         [](MyApp &app) {
             // The tunnel reports "connecting": the button cancels.
             chooseServer("", "Amsterdam, Netherlands", "NL", "nl-ams-03");
             showHome(app, "connecting");
         }},
        {"home-connected",
         [](MyApp &app) {
             chooseServer("", "Dubai, United Arab Emirates", "UAE", "ae-dxb-01");
             // The samples go into the statistics of the screen just created, so this has to
             // follow showHome(); the extra settling lets the figures be drawn.
             feedStatistics(*showHome(app, "connected")->statistics());
             settle();
         }},
        {"home-blocked",
         [](MyApp &app) {
             // The tunnel dropped: the kill switch keeps blocking.
             chooseServer("", "Frankfurt, Germany", "DE", "de-fra-01");
             showHome(app, "disconnected");
             // Comes after showHome(), which would otherwise replace it with the default
             // protection. The lockdown scene differs only in the first value.
             sceneTunnel().protect(TunnelProtection{false, false, true});
         }},
        {"home-blocked-lockdown",
         [](MyApp &app) {
             chooseServer("", "Frankfurt, Germany", "DE", "de-fra-01");
             showHome(app, "disconnected");
             sceneTunnel().protect(TunnelProtection{true, false, true});
         }},
        {"settings",
         [](MyApp &app) {
             showSettings(app, TunnelProtection{true, false, true});
         }},
        {"settings-unavailable", [](MyApp &app) { showSettings(app, std::nullopt); }},
        {"settings-startup-diagnostics", [](MyApp &app) { showSettingsEnd(app); }},
        {"home-flag-text",
         [](MyApp &app) {
             // No country code: the flag text stands in for the image.
             chooseServer("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", "Tokyo, Japan", "", "jp-tyo-01");
             showHome(app, "disconnected");
         }},
        {"servers-collapsed",
         [](MyApp &app) {
             // An empty store of its own, so stars and recents from another server scene do not
             // appear.
             freshSavedServers();
             showServers(app, false);
         }},
        {"servers-expanded",
         [](MyApp &app) {
             freshSavedServers();
             showServers(app, true);
         }},
        {"servers-saved", showSavedServers},
        {"servers-search", [](MyApp &app) { showSearch(app, "an"); }},
        {"servers-search-empty", [](MyApp &app) { showSearch(app, "zzz"); }},
        {"kit",
         [](MyApp &app) {
             app.notices().dismiss();
             app.navigator().replaceAll(new KitScreen);
         }},
        {"welcome", [](MyApp &app) { showWelcome(app); }},
        {"welcome-field-error",
         [](MyApp &app) { showWelcome(app)->editNumber(QStringLiteral("1234 5678 12"), 12); }},
        {"welcome-busy",
         [](MyApp &app) {
             WelcomeScreenDesktop *welcome = showWelcome(app);
             // The second argument equals the length of the text: 16 here, and 12 in the
             // field-error scene, where ten digits and two spaces are typed.
             welcome->editNumber(QStringLiteral("4821937465019283"), 16);
             AppConfig config = AppConfig::get();
             // Sends the connection probe to the port that never answers, so that both actions
             // stay busy while the picture is taken.
             config.probeUrls = {silentProbe()};
             AppConfig::set(config);
             welcome->logIn();
             welcome->createAccount();
             // Empties the probe list again so that later scenes do not wait on the silent port.
             // This relies on both calls above having taken the list before they return.
             config.probeUrls.clear();
             AppConfig::set(config);
         }},
        {"welcome-devices", [](MyApp &app) { showWelcome(app)->showRefusal(galleryDevices()); }},
        {"created-account",
         [](MyApp &app) {
             signIn(true);
             app.navigator().replaceAll(new CreatedAccountScreenDesktop);
         }},
        {"delete-account",
         [](MyApp &app) {
             signIn(true);
             auto *screen = new DeleteAccountScreenDesktop;
             app.navigator().replaceAll(screen);
             settle();
             // The reasons are supplied only after settling, so they come after what the screen
             // does by itself without a service; clearing the message then removes any text that
             // left behind.
             screen->showReasons(
                 {{QStringLiteral("1"), QStringLiteral("It is too expensive")},
                  {QStringLiteral("2"), QStringLiteral("The connection is too slow")},
                  {QStringLiteral("3"), QStringLiteral("I only needed it for a short time")}});
             screen->setMessage(QString());
         }},
        {"sidebar-signed-in",
         [](MyApp &app) {
             // Does without showHome(), so the server and the tunnel state are those of the scenes
             // before it.
             signIn(true);
             app.navigator().replaceAll(new HomeScreenDesktop);
         }},
    };
    for (Scene &scene : pageScenes())
        all.push_back(std::move(scene));
    // Last: its connection attempt waits on a silent probe for seconds.
    all.push_back({"home-busy", [](MyApp &app) {
                       chooseServer("", "Frankfurt, Germany", "DE", "de-fra-01");
                       HomeScreenDesktop *home = showHome(app, "disconnected");
                       AppConfig config = AppConfig::get();
                       config.probeUrls = {silentProbe()};
                       // Unlike in the "welcome-busy" scene, the silent probe stays in the
                       // configuration, so a scene placed after this one would inherit it.
                       AppConfig::set(config);
                       home->pressConnect();
                   }});
    return all;
}

} // namespace

namespace gallery {

std::vector<Scene> scenes()
{
    std::vector<Scene> all = allScenes();
    // One window shows every scene: each starts without an update (which
    // also closes a card left open over a screen); the update scenes set
    // their own.
    for (Scene &scene : all) {
        // The old function is moved into the closure before the closure is assigned back, so the
        // wrapper calls the original step and not itself.
        scene.prepare = [prepare = std::move(scene.prepare)](MyApp &app) {
            // There is no updater until an update scene first creates one; from then on it is kept
            // and only its state is reset.
            if (app.updater())
                app.updater()->setState({});
            prepare(app);
        };
    }
    return all;
}
TunnelPlugin &tunnel()
{
    return sceneTunnel();
}
// Only the pointer is kept, and lookups follow it whenever it is not null, so it has to be set to
// null before the window is destroyed.
void setWindow(QQuickWindow *window)
{
    g_window = window;
}

} // namespace gallery
