// lumaveil-service: the API, the update host and the web site on one HTTPS
// port, backed by SQLite in its data folder.
#include "http/certificates.h"
#include "server/options.h"
#include "server/service_context.h"
#include "server/service_server.h"
#include "server/shutdown_signals.h"
#include "store/catalogue.h"
#include "store/data_folder.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {
// Gives 1 so that main can leave with return fail(...); main returns 2 instead when parseOptions
// yields no options.
int fail(const QString &why)
{
    QTextStream(stderr) << "lumaveil-service: " << why << Qt::endl;
    return 1;
}

// An IPv6 address needs brackets so that its colons are not read as the port separator: ::1 with
// port 8443 gives [::1]:8443 in the URL.
QString hostForUrl(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']'
                                                               : address.toString();
}

// With a real interface, configurations must name its key and port; without
// one, each server gets a key pair of its own and the endpoint stays local.
QString prepareTunnelSide(ServiceContext &ctx)
{
    // Built even without an interface name; enabled() is then false, no wg command runs here and
    // port keeps 51820. The returned string is empty on success.
    ctx.peers = std::make_unique<Peers>(ctx.options.wgInterface, ctx.options.wgNetns);
    quint16 port = 51820;
    if (ctx.peers->enabled()) {
        QString error;
        const auto key = ctx.peers->interfacePublicKey(&error);
        // Asked only once the key is known, so the first failure's text stays in error and the one
        // test of listenPort covers both calls.
        const auto listenPort = key ? ctx.peers->interfaceListenPort(&error) : std::nullopt;
        if (!listenPort)
            return error;
        ctx.interfacePublicKey = *key;
        port = *listenPort;
        // Grants issued in earlier runs must connect, and peers whose rows
        // are gone (removed while the service was down, or by hand) must not.
        ctx.peerSync = std::make_unique<PeerSync>(*ctx.peers, ctx.grants);
        if (!ctx.peerSync->syncNow(&error))
            return error;
    }
    ctx.endpoint =
        ctx.options.wgEndpoint.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(port) : ctx.options.wgEndpoint;
    return {};
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("lumaveil-service"));

    const OptionsResult parsed = parseOptions(app.arguments());
    if (!parsed.options) {
        QTextStream(stderr) << parsed.error << Qt::endl;
        return 2;
    }

    // Declared before the server, hence destroyed after it when main returns.
    ServiceContext ctx;
    ctx.options = *parsed.options;
    QString error;
    // The folder is prepared before the database opens in it, and || skips the open when that
    // failed.
    if (!prepareDataFolder(ctx.options.dataDir, &error) || !ctx.db.open(ctx.options.dataDir, &error))
        return fail(error);

    const QString catalogueFile = ctx.options.catalogueFile.isEmpty()
                                      ? QStringLiteral(":/service/catalogue.json")
                                      : ctx.options.catalogueFile;
    auto catalogue = Catalogue::load(catalogueFile, &error);
    if (!catalogue)
        return fail(error);
    ctx.catalogue = std::move(*catalogue);

    // Testing the certificate alone is enough, since parseOptions refuses a certificate without a
    // key and the reverse.
    const TlsResult tls = ctx.options.certificateFile.isEmpty()
                              ? developmentTlsIdentity(ctx.options.dataDir)
                              : loadTlsIdentity(ctx.options.certificateFile, ctx.options.keyFile);
    if (!tls.identity)
        return fail(tls.error);

    // Comes before listen(), so with an interface the stored peers are synced before the port
    // opens.
    if (const QString tunnelError = prepareTunnelSide(ctx); !tunnelError.isEmpty())
        return fail(QStringLiteral("WireGuard interface %1: %2").arg(ctx.options.wgInterface, tunnelError));

    ServiceServer server(ctx);
    const quint16 port = server.listen(*tls.identity, ctx.options.address, ctx.options.port);
    if (port == 0)
        return fail(QStringLiteral("cannot listen on %1:%2")
                        .arg(hostForUrl(ctx.options.address))
                        .arg(ctx.options.port));
    ctx.baseUrl = QStringLiteral("https://%1:%2").arg(hostForUrl(ctx.options.address)).arg(port);

    // quit() is called from shutdown's callback, and that ends app.exec() below.
    if (!stopOnTerminationSignals([&server] { server.shutdown([] { QCoreApplication::quit(); }); }))
        return fail(QStringLiteral("cannot install the signal handlers"));
    QTextStream(stdout) << "lumaveil-service listening on " << ctx.baseUrl << " (CA: "
                        << (tls.identity->caFile.isEmpty() ? QStringLiteral("as given")
                                                           : tls.identity->caFile)
                        << ")" << Qt::endl;
    return app.exec();
}
