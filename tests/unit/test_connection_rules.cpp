// The connection's pure rules: the connect request's query, the country
// flags of the server list, the tunnel status names and the framing limit.

#include "desktop/servers/change_server_screen_desktop.h"
#include "connection/connect_endpoint.h"
#include "desktop/home/home_screen_desktop.h"
#include "globals/app_globals.h"
#include "platform/tunnel_plugin.h"
#include "platform/tunnel_wire.h"

#include <QTest>
#include <boost/json/parse.hpp>

Q_DECLARE_METATYPE(TunnelStatus)

class TestConnectionRules : public QObject {
    Q_OBJECT

private slots:
    void connectEndpoint_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("on, two entries")
            << "tok" << true << QStringList{"app one", "x.exe"}
            << "servers/connect/"
               "tok?split_tunneling_enabled=1&split_tunneling_apps=%5B%22app+one%22%2C%22x.exe%22%5D";
        QTest::newRow("off, entries still sent")
            << "tok" << false << QStringList{"/Applications/Mail.app"}
            << "servers/connect/"
               "tok?split_tunneling_enabled=0&split_tunneling_apps=%5B%22%2FApplications%2FMail.app%22%5D";
        QTest::newRow("blank entries dropped, rest trimmed in order")
            << "tok" << true << QStringList{"  ", " b ", "", "\ta\n"}
            << "servers/connect/tok?split_tunneling_enabled=1&split_tunneling_apps=%5B%22b%22%2C%22a%22%5D";
        QTest::newRow("none left: no apps parameter")
            << "tok" << true << QStringList{" ", "\t"} << "servers/connect/tok?split_tunneling_enabled=1";
        QTest::newRow("nothing stored")
            << "tok" << false << QStringList{} << "servers/connect/tok?split_tunneling_enabled=0";
        QTest::newRow("no server chosen")
            << "" << false << QStringList{} << "servers/connect/?split_tunneling_enabled=0";
        QTest::newRow("non-ASCII and quotes kept as UTF-8, JSON-escaped")
            << "tok" << true << QStringList{QStringLiteral("Çay \"x\"\\")}
            << "servers/connect/tok?split_tunneling_enabled=1&split_tunneling_apps="
               "%5B%22%C3%87ay+%5C%22x%5C%22%5C%5C%22%5D";
        QTest::newRow("token cannot leave its path segment")
            << "../a b/c?d#e&f=%" << false << QStringList{}
            << "servers/connect/..%2Fa%20b%2Fc%3Fd%23e%26f%3D%25?split_tunneling_enabled=0";
    }
    void connectEndpoint()
    {
        QFETCH(QString, token);
        QFETCH(bool, enabled);
        QFETCH(QStringList, apps);
        QFETCH(QString, endpoint);
        QCOMPARE(connectendpoint::build(token, enabled, apps), endpoint);
    }

    void flags_data()
    {
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QVariant>("flag");
        QTest::addColumn<QString>("image"); // file name of the image, or empty
        QTest::addColumn<QString>("text");
        const QVariant none;
        QTest::newRow("uae") << QVariant("uae") << QVariant("F") << "ae"
                             << "F";
        QTest::newRow("Bvi") << QVariant("Bvi") << QVariant("F") << "vg"
                             << "F";
        QTest::newRow("GBR") << QVariant("GBR") << QVariant("F") << "gb"
                             << "F";
        QTest::newRow("de") << QVariant("de") << QVariant("F") << "de"
                            << "F";
        QTest::newRow("no such flag") << QVariant("QQ") << QVariant("F") << ""
                                      << "F";
        QTest::newRow("no such flag, no text") << QVariant("QQ") << none << "" << QStringLiteral("🏳️");
        QTest::newRow("no code") << none << QVariant("F") << ""
                                 << "F";
        QTest::newRow("nothing") << none << none << "" << QStringLiteral("🏳️");
        QTest::newRow("one letter") << QVariant("d") << QVariant("F") << ""
                                    << "F";
    }
    void flags()
    {
        QFETCH(QVariant, code);
        QFETCH(QVariant, flag);
        QFETCH(QString, image);
        QFETCH(QString, text);
        const auto opt = [](const QVariant &v) {
            return v.isValid() ? std::optional(v.toString()) : std::nullopt;
        };
        const serverflag::Flag shown = serverflag::flagWidget(opt(code), opt(flag));
        if (image.isEmpty()) {
            QCOMPARE(shown.imageUrl, QString());
        } else {
            QVERIFY2(shown.imageUrl.startsWith("qrc:/assets/flags/" + image + "."),
                     qPrintable(shown.imageUrl));
        }
        QCOMPARE(shown.text, text);
    }

    void statusNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TunnelStatus>("status");
        QTest::newRow("connecting") << "connecting" << TunnelStatus::Connecting;
        QTest::newRow("connected") << "connected" << TunnelStatus::Connected;
        QTest::newRow("disconnecting") << "disconnecting" << TunnelStatus::Disconnecting;
        QTest::newRow("disconnected") << "disconnected" << TunnelStatus::Disconnected;
        QTest::newRow("case matters") << "Connected" << TunnelStatus::Unknown;
        QTest::newRow("padding matters") << "connected " << TunnelStatus::Unknown;
        QTest::newRow("empty") << "" << TunnelStatus::Unknown;
        QTest::newRow("other") << "up" << TunnelStatus::Unknown;
    }
    void statusNames()
    {
        QFETCH(QString, text);
        QFETCH(TunnelStatus, status);
        QCOMPARE(tunnelStatusFromText(text), status);
    }

    // A bad member stops the fill there; what came before it stays.
    void adoptServerStopsAtTheFailingMember()
    {
        AppGlobals::reset();
        const auto data =
            boost::json::parse(R"({"flag":"F","location":"Berlin, Germany","country_code":"DE",)"
                               R"("city_code":7,"code":"de-1","server_token":"t"})");
        const std::optional<QString> error = HomeScreenDesktop::adoptServer(data.get_object());
        QVERIFY(error && error->contains("city_code"));
        QCOMPARE(AppGlobals::selectedServerFlag, QStringLiteral("F"));
        QCOMPARE(AppGlobals::selectedServerCountryCode, QStringLiteral("DE"));
        QVERIFY(AppGlobals::selectedServerCode.isEmpty() && AppGlobals::selectedServerToken.isEmpty());
    }

    // A peer that never ends its line cannot make the reader hold more than
    // the limit.
    void framingLimit()
    {
        tunnelwire::LineReader reader;
        reader.append(QByteArray("{\"a\":1}\r\n{\"b\""));
        QCOMPARE(reader.next(), std::optional(QByteArray("{\"a\":1}")));
        QCOMPARE(reader.next(), std::nullopt);
        reader.append(QByteArray(tunnelwire::maxMessageBytes, 'x'));
        QCOMPARE(reader.next(), std::nullopt);
        QVERIFY(reader.overflowed());
        reader.append("\n");
        QCOMPARE(reader.next(), std::nullopt);

        tunnelwire::LineReader exact;
        exact.append(QByteArray(tunnelwire::maxMessageBytes, 'y') + '\n');
        QCOMPARE(exact.next()->size(), tunnelwire::maxMessageBytes);
    }
};

QTEST_GUILESS_MAIN(TestConnectionRules)
#include "test_connection_rules.moc"
