// Long runs of what a user does most, in the real window offscreen: moving
// between screens, and connecting and disconnecting against the tunnel
// service double. After a warm-up nothing may keep growing: resident memory,
// open descriptors, live QObjects. The views may print no warning.

#include "desktop/servers/change_server_screen_desktop.h"
#include "desktop/home/home_screen_desktop.h"
#include "desktop/settings/language_screen_desktop.h"
#include "desktop/split/split_tunneling_screen_desktop.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "support/connection_rig.h"
#include "support/root_window.h"
#include "utils/time_limits.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <functional>
#include <unistd.h>

// Qt's hook table for tools that track objects (exported by QtCore; the
// slots are fixed: 3 is "object added", 4 "object removed").
extern "C" Q_CORE_EXPORT quintptr qtHookData[];

namespace {

using quicksupport::findItem;

// Kept on single lines: moc's lexer loses its way in multi-line raw strings.
const QByteArray kEasy =
    R"({"status":{"status":"success"},"data":{"flag":"DE","location":"Frankfurt, Germany","country_code":"DE","city_code":"FRA","code":"de-1","server_token":"tokDE1"}})";
const QByteArray kCatalogue =
    R"({"status":{"status":"success"},"data":{"servers":{"NL":{"country":{"code":"NL","flag":"NL","country":"Netherlands"},"cities":{"AMS":{"city":{"code":"AMS","city":"Amsterdam"},"servers":[{"code":"nl-1","protocol":"wireguard","server_token":"tNL1"}]}}}}}})";
const QByteArray kConfigText =
    "[Interface]\nPrivateKey = c2VjcmV0LWtleS1tYXRlcmlhbA==\nAddress = 10.8.0.2/32\n";

QByteArray connectAnswer()
{
    return QByteArray("{\"status\":{\"status\":\"success\"},\"data\":{\"ip\":\"203.0.113.7\",\"config\":\"") +
           kConfigText.toBase64() + "\"}}";
}

// Live QObjects of the process, counted through Qt's hooks.
std::atomic<qint64> g_liveObjects{0};
using ObjectHook = void (*)(QObject *);
ObjectHook g_previousAdd = nullptr;
ObjectHook g_previousRemove = nullptr;

void objectAdded(QObject *object)
{
    ++g_liveObjects;
    if (g_previousAdd)
        g_previousAdd(object);
}
void objectRemoved(QObject *object)
{
    --g_liveObjects;
    if (g_previousRemove)
        g_previousRemove(object);
}
void countObjects()
{
    g_previousAdd = reinterpret_cast<ObjectHook>(qtHookData[3]);
    g_previousRemove = reinterpret_cast<ObjectHook>(qtHookData[4]);
    qtHookData[3] = reinterpret_cast<quintptr>(&objectAdded);
    qtHookData[4] = reinterpret_cast<quintptr>(&objectRemoved);
}

qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE) / 1024;
}

int openDescriptors()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

struct Sample {
    qint64 rssKiB;
    int descriptors;
    qint64 objects;
};

// The moves of the navigation round; each returns the screen it leaves shown.
using Move = std::function<QObject *()>;
template <typename Screen> Move replacedBy(Navigator &nav)
{
    return [&nav] {
        auto *screen = new Screen;
        nav.replaceAll(screen);
        return screen;
    };
}
template <typename Screen> Move pushed(Navigator &nav)
{
    return [&nav] {
        auto *screen = new Screen;
        nav.push(screen);
        return screen;
    };
}
Move back(Navigator &nav)
{
    return [&nav] {
        nav.back();
        return nav.current();
    };
}

// Least-squares slope of resident memory per step.
double slopePerStep(const QList<Sample> &samples, int stepsPerSample)
{
    const int n = int(samples.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        const double x = double(i) * stepsPerSample, y = double(samples[i].rssKiB);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::ConnectionRig> rig;
    quicksupport::RootWindow app;
    MyApp *root = nullptr;
    QQuickWindow *window = nullptr;

    // What the run leaves behind on purpose, dropped before each sample so
    // that only the client's own growth is measured.
    void forgetRecords()
    {
        rig->server.clearRequests();
        rig->tunnelService.clearRequests();
        rig->console.lines.clear();
        rig->alerts.clear();
    }

    // What the client said and showed lately, for a failure's message.
    QString trail() const
    {
        const QStringList lines = rig->console.lines.mid(qMax(0, int(rig->console.lines.size()) - 24));
        return QStringLiteral("\nconsole:\n  %1\nalerts: %2")
            .arg(lines.join(QStringLiteral("\n  ")), rig->alerts.join(QStringLiteral(" | ")));
    }

    Sample sample()
    {
        // Retired screens go with deferred deletion, and the parts of their
        // views that JavaScript owns with the engine's garbage collection;
        // let both run first, or a sample counts whatever a collection that
        // runs on its own schedule has not reached yet.
        app.engine->collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        forgetRecords();
        return {residentKiB(), openDescriptors(), g_liveObjects.load()};
    }

    bool rested(QObject *controller)
    {
        return QTest::qWaitFor(
            [&] {
                QQuickItem *view = quicksupport::currentView(window);
                QQuickItem *stack = findItem(window->contentItem(), "navigationStack");
                return view && view->property("controller").value<QObject *>() == controller &&
                       !stack->property("busy").toBool();
            },
            10000);
    }

    // Judges one run: after the warm-up samples, memory grows by less than
    // `limitKiB` per step, and descriptors and objects do not grow at all
    // beyond a small allowance for caches that fill once.
    void judge(const char *what, QList<Sample> samples, int stepsPerSample, double limitKiB)
    {
        const Sample first = samples.constFirst(), last = samples.constLast();
        const double slope = slopePerStep(samples, stepsPerSample);
        qInfo("%s: resident memory %lld -> %lld KiB, slope %.2f KiB per step; descriptors %d -> %d; "
              "live objects %lld -> %lld",
              what, first.rssKiB, last.rssKiB, slope, first.descriptors, last.descriptors, first.objects,
              last.objects);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer holds freed memory in quarantine, so resident
        // memory climbs by design; its own leak check covers memory there.
        Q_UNUSED(limitKiB);
#else
        QVERIFY2(slope < limitKiB, what);
#endif
        // The access manager keeps up to six connections per host open for
        // reuse, and opens more of them when the machine is busy; a leak grows
        // with every step instead.
        QVERIFY2(last.descriptors <= first.descriptors + 8, what);
        QVERIFY2(last.objects <= first.objects + 30, what);
    }

private slots:
    void initTestCase()
    {
        // A connect press lock of 150 ms instead of 15 s. Every other limit
        // stays as shipped: under sanitizers on a busy machine a TLS handshake
        // can outlast a shrunken reachability probe, and the soak is about
        // growth, not time limits.
        timelimits::setForTests(timelimits::Limit::ConnectPressLock, std::chrono::milliseconds(150));
        countObjects();
        rig = std::make_unique<testsupport::ConnectionRig>();
        QVERIFY(rig->start());
        rig->server.route("GET", "/api/v1/servers/get-easy-connect", HttpsFixture::json(200, kEasy));
        rig->server.route("GET", "/api/v1/servers/list", HttpsFixture::json(200, kCatalogue));
        // The sidebar of the welcome and home screens refreshes its menu.
        rig->server.route("GET", "/api/v1/app-infos",
                          HttpsFixture::json(200, R"({"status":{"status":"success"},"data":{}})"));
        rig->server.route("GET", "/api/v1/servers/connect/tokDE1", HttpsFixture::json(200, connectAnswer()));
        QVERIFY(app.openOverInstalled({1100, 720}));
        root = app.root.get();
        window = app.window;
    }

    void cleanupTestCase()
    {
        app.close();
        rig.reset();
    }

    void init()
    {
        quicksupport::WarningCollector::warnings().clear();
    }
    void cleanup()
    {
        const QStringList warnings = quicksupport::WarningCollector::warnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    // 500 moves in a round that touches the signed-out and signed-in screens
    // and the pages pushed over them. A leaked screen with its view costs
    // hundreds of KiB, so 16 KiB per move is a clear leak yet well above
    // what allocator and glyph caches wander by.
    void navigations()
    {
        Navigator &nav = root->navigator();
        const QList<Move> round{
            replacedBy<WelcomeScreenDesktop>(nav),
            pushed<LanguageScreenDesktop>(nav),
            back(nav),
            replacedBy<HomeScreenDesktop>(nav),
            pushed<ChangeServerScreenDesktop>(nav),
            back(nav),
            pushed<SplitTunnelingScreenDesktop>(nav),
            back(nav),
            pushed<LanguageScreenDesktop>(nav),
            back(nav),
        };
        const int total = 500, warmUp = 100, perSample = 20;
        QList<Sample> samples;
        for (int step = 0; step < total; ++step) {
            QObject *shown = round[step % round.size()]();
            QVERIFY2(rested(shown), qPrintable(QStringLiteral("move %1").arg(step)));
            if (step + 1 >= warmUp && (step + 1) % perSample == 0)
                samples << sample();
        }
        judge("navigations", samples, perSample, 16.0);
    }

    // 200 connect and disconnect cycles on the home screen, each following
    // the tunnel service's reports. A cycle makes one HTTPS request and a few
    // tunnel messages; leaking one reply or socket per cycle shows in the
    // object count at once, so the memory bound can stay generous.
    void connectCycles()
    {
        auto *home = new HomeScreenDesktop;
        root->navigator().replaceAll(home);
        QVERIFY(rested(home));
        QTRY_COMPARE_WITH_TIMEOUT(rig->tunnelService.listenerCount(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!AppGlobals::selectedServerToken.isEmpty(), 10000);

        // Presses until one gets through the press lock, then waits for the
        // request it makes and answers it with reports.
        const auto pressUntil = [&](const QString &method, const QStringList &reports) -> bool {
            for (int attempt = 0; attempt < 3; ++attempt) {
                rig->tunnelService.clearRequests();
                QSignalSpy finished(home, &HomeScreenDesktop::pressFinished);
                home->pressConnect();
                if (!finished.size() && !finished.wait(10000))
                    return false;
                if (rig->tunnelService.methods().contains(method)) {
                    for (const QString &status : reports) {
                        rig->tunnelService.setStatus(status);
                        rig->tunnelService.report(status);
                    }
                    return QTest::qWaitFor(
                        [&] {
                            return home->tunnelStatusText() ==
                                   tunnelStatusName(tunnelStatusFromText(reports.last()));
                        },
                        10000);
                }
                if (!QTest::qWaitFor([&] { return !home->isPressLocked(); }, 10000))
                    return false;
            }
            return false;
        };
        const int total = 200, warmUp = 40, perSample = 10;
        QList<Sample> samples;
        for (int cycle = 0; cycle < total; ++cycle) {
            QVERIFY2(pressUntil(QStringLiteral("connect"), {"connecting", "connected"}),
                     qPrintable(QStringLiteral("connect %1").arg(cycle) + trail()));
            QVERIFY(home->isConnected());
            QVERIFY2(pressUntil(QStringLiteral("disconnect"), {"disconnecting", "disconnected"}),
                     qPrintable(QStringLiteral("disconnect %1").arg(cycle) + trail()));
            QVERIFY(!home->isConnected());
            if (cycle + 1 >= warmUp && (cycle + 1) % perSample == 0)
                samples << sample();
        }
        judge("connect cycles", samples, perSample, 32.0);
    }
};

QTEST_MAIN(TestSoak)
#include "test_soak.moc"
