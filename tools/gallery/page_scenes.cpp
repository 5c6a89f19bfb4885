// Scenes of the sidebar's destinations: split tunnelling, the language
// screen and the page viewer.

#include "controllers/my_app.h"
#include "desktop/settings/language_screen_desktop.h"
#include "desktop/pages/page_viewer_screen_desktop.h"
#include "desktop/split/split_tunneling_screen_desktop.h"
#include "gallery.h"
#include "platform/preference_store.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

namespace gallery {

namespace {

// A folder of application bundles for the list to find.
const QTemporaryDir &bundleFolder()
{
    // Static, because the bundle paths go into the preferences and to the screen, which use them
    // after this call; the folder is removed when the process ends.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        for (const char *name :
             {"Safari.app", "Mail.app", "Slack.app", "Spotify.app", "Firefox.app", "Visual Studio Code.app",
              "Zoom.app", "Telegram.app", "Signal.app", "Notes.app"})
            QDir(dir.path()).mkpath(QString::fromUtf8(name));
        made = true;
    }
    return dir;
}

// Waits for both preferences to be written before it builds the screen, so the screen finds them
// in the store. The screen is returned for further steps, such as typing a search.
SplitTunnelingScreenDesktop *showSplit(MyApp &app, bool enabled)
{
    signIn(true);
    PreferenceStore &store = *AppContext::get().preferences;
    QCoro::waitFor(store.writeFlag(prefkeys::splitTunnelingEnabled, enabled));
    QCoro::waitFor(
        store.writeTextList(prefkeys::splitTunnelingApps,
                            {bundleFolder().filePath("Slack.app"), bundleFolder().filePath("Signal.app")}));
    auto *screen = new SplitTunnelingScreenDesktop({{bundleFolder().path()}, {}});
    app.navigator().replaceAll(screen);
    settle();
    return screen;
}

// A page viewer once its page has loaded or failed (or after a while).
void showPage(MyApp &app, const QString &address, bool waitForEnd)
{
    signIn(true);
    auto *viewer = new PageViewerScreenDesktop(address);
    app.navigator().replaceAll(viewer);
    const QDeadlineTimer deadline(20000);
    // Each round runs the event loop for 100 ms, which the load needs to make progress; a plain
    // sleep would stall it. After 20 s the scene goes on with whatever the viewer shows.
    while (waitForEnd && viewer->isLoading() && !deadline.hasExpired())
        settle(100);
    settle(waitForEnd ? 800 : 1500); // the page's first paint
}

// The policy page as the web site serves it, from a file.
QString pageFile()
{
    // The folder must outlive this call, since the viewer opens the file later. Calling again
    // rewrites the same file.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("privacy-policy.html"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(
            "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Privacy Policy</title>"
            "<style>body{font-family:sans-serif;color:#fcfcfc;max-width:720px;margin:2em auto;padding:0 1em}"
            "p{color:#b9b9b9;line-height:1.5}</style></head><body><h1>Privacy Policy</h1>"
            "<p>Lumaveil VPN keeps no record of the sites you visit. An account is a number; we store the "
            "devices registered to it and nothing that identifies you.</p></body></html>\n");
    // The file is closed as the function returns, so its text is written out before the viewer
    // gets the address.
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

std::vector<Scene> pageScenes()
{
    return {
        {"split-off", [](MyApp &app) { showSplit(app, false); }},
        {"split-on", [](MyApp &app) { showSplit(app, true); }},
        {"split-search", [](MyApp &app) { showSplit(app, true)->setSearchText(QStringLiteral("s")); }},
        {"split-scanning",
         [](MyApp &app) {
             // The scan waits behind busy workers: the spinner stays up.
             QThreadPool *pool = QThreadPool::globalInstance();
             // One sleeping task per worker fills the pool. The picture is taken after about 350 +
             // 350 + 250 = 950 ms of settling, well within the 2500 ms sleep; longer waits would
             // need a longer sleep.
             for (int i = 0; i < pool->maxThreadCount(); ++i)
                 pool->start([] { QThread::msleep(2500); });
             showSplit(app, true);
         }},
        {"language",
         [](MyApp &app) {
             signIn(true);
             auto *screen = new LanguageScreenDesktop;
             app.navigator().replaceAll(screen);
             // The selection is made on the screen after it is placed, and the gallery's own
             // settling draws it.
             screen->select(QStringLiteral("es-ES")); // in view without scrolling
         }},
        {"page-loading", [](MyApp &app) { showPage(app, silentProbe() + "pages-ww/privacy-policy", false); }},
        {"page-shown", [](MyApp &app) { showPage(app, pageFile(), true); }},
        {"page-failed",
         [](MyApp &app) {
             // Normally nothing listens on this loopback port, so the load ends in an error,
             // whereas an address from silentProbe() would keep it busy until the deadline.
             showPage(app, QStringLiteral("https://127.0.0.1:9/pages-ww/privacy-policy"), true);
         }},
    };
}

} // namespace gallery
