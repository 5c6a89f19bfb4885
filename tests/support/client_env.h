#pragma once

// The client's process-wide collaborators for screen tests: a scripted HTTPS
// service on loopback, a navigator, a notice host whose alerts are recorded,
// preferences in a temporary folder and a clipboard that keeps what it got.

#include "fixtures/https_fixture.h"
#include "globals/app_globals.h"
#include "platform/app_version.h"
#include "platform/clipboard.h"
#include "support/test_support.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"

#include <QObject>
#include <QPair>
#include <QTest>
#include <memory>

namespace testsupport {

// A successful sign-in: account 1234 5678 1234 5678, this device "Quiet
// Falcon", token "tok-new". Kept on single lines: moc's lexer loses its way in
// multi-line raw strings.
inline const QByteArray kSignedIn =
    R"({"status":{"status":"success"},"data":{"account":{"account_number":"1234567812345678"},)"
    R"("authorization":{"name":"Quiet Falcon","token":"tok-new","type":"Bearer"}}})";

struct RecordingClipboard final : Clipboard {
    QStringList texts;
    void setText(const QString &text) override { texts << text; }
};

struct FixedAppVersion final : AppVersionQuery {
    std::optional<QString> v = QStringLiteral("2.4.1.7+12"); // the build suffix never shows
    std::optional<QString> version() const override { return v; }
    std::optional<QString> buildNumber() const override { return QStringLiteral("7"); }
};

class ClientEnv {
public:
    HttpsFixture server;
    TempPreferences prefs;
    Navigator navigator;
    NoticeHost notices;
    RecordingClipboard clipboard;
    FixedAppVersion version;
    ConsoleCapture console;
    // Every alert shown, as (kind, message), in order.
    QList<QPair<QString, QString>> alerts;

    ClientEnv()
    {
        QObject::connect(&notices, &NoticeHost::changed, [this] {
            if (notices.isShown() && notices.serial() > alerts.size())
                alerts << qMakePair(notices.kind(), notices.message());
        });
    }
    ~ClientEnv()
    {
        settleNetwork();
        AppContext::install({});
    }

    // Starts the service, points the client at it (online) and installs the
    // context. False when the server could not start.
    bool start()
    {
        if (!server.start())
            return false;
        server.route("HEAD", "/probe", HttpsFixture::text(204, "text/plain", {}));
        // A home screen asks for a server as it opens; this answer changes
        // nothing and alerts nothing.
        server.route("GET", "/api/v1/servers/get-easy-connect",
                     HttpsFixture::json(200, R"({"status":{"status":"error","errors":[]}})"));
        AppConfig config = AppConfig::fromBuild();
        config.apiHost = config.updateHost = server.hostAndPort();
        config.caFile = server.caFile();
        config.webBaseUrl = QStringLiteral("https://www.lumaveil.example");
        config.probeUrls = {server.url("/probe")};
        AppConfig::set(config);
        AppGlobals::reset();
        AppContext ctx;
        ctx.navigator = &navigator;
        ctx.notices = &notices;
        ctx.preferences = prefs.store.get();
        ctx.clipboard = &clipboard;
        ctx.appVersion = &version;
        AppContext::install(ctx);
        return true;
    }

    PreferenceStore &store() { return *prefs.store; }
    // Reopens the preferences over these secrets and installs them.
    void useSecrets(std::unique_ptr<SecretStore> secrets)
    {
        prefs.reopen(std::move(secrets));
        AppContext context = AppContext::get();
        context.preferences = prefs.store.get();
        AppContext::install(context);
    }

    // Waits until the home screen that was opened has had its answer, so that
    // nothing of it lands in a later test.
    bool settleHome()
    {
        return QTest::qWaitFor(
            [this] {
                return !console.lines.filter(QStringLiteral("Sunucuya bağlanma isteği başarısız: "))
                            .isEmpty();
            },
            10000);
    }
    QString currentScreen() const
    {
        return navigator.current() ? QString::fromLatin1(navigator.current()->metaObject()->className())
                                   : QString();
    }
    QStringList alertMessages() const
    {
        QStringList messages;
        for (const auto &alert : alerts)
            messages << alert.second;
        return messages;
    }
};

} // namespace testsupport
