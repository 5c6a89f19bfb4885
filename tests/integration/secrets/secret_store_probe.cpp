// The client's system secret store, driven from the command line:
//   secret_store_probe FALLBACK_FILE write KEY VALUE
//   secret_store_probe FALLBACK_FILE read KEY
// Prints "ok", "refused", "absent" or "value:<text>", after any console line
// of the store (prefixed "console:").

#include "platform/secret_store.h"
#include "utils/console.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    console::setSink([](const QString &line) { std::printf("console:%s\n", qPrintable(line)); });
    SystemSecretStore store(QStringLiteral("Lumaveil VPN probe"), args[1]);
    QString outcome;
    if (args[2] == u"write" && args.size() == 5) {
        outcome =
            QCoro::waitFor(store.write(args[3], args[4])) ? QStringLiteral("ok") : QStringLiteral("refused");
    } else if (args[2] == u"read") {
        const std::optional<QString> value = QCoro::waitFor(store.read(args[3]));
        outcome = value ? QStringLiteral("value:") + *value : QStringLiteral("absent");
    } else {
        return 2;
    }
    std::printf("%s\n", qPrintable(outcome));
    return 0;
}
