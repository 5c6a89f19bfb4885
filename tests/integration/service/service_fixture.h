#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <boost/json/value.hpp>

// The service binary run as a child process on a free loopback port with a
// data folder of its own, and a client for it that trusts its development CA.
class ServiceProcess {
public:
    ServiceProcess() = default;
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    // Starts the service on <dataDir> (a fresh temporary folder when empty)
    // and waits for its start line.
    bool start(const QStringList &arguments, const QString &dataDir = {});
    // Stops it by its PID: SIGTERM, then SIGKILL if it lingers.
    void stop();

    QString dataDir() const { return m_dataDir.isEmpty() ? m_tempDir.path() : m_dataDir; }
    QString baseUrl() const { return m_baseUrl; }
    QString caFile() const { return m_caFile; }
    QString databaseFile() const;
    QString output() const { return m_output; }

private:
    QTemporaryDir m_tempDir;
    QProcess m_process;
    QString m_dataDir;
    QString m_baseUrl;
    QString m_caFile;
    QString m_output;
};

struct Reply {
    int status = 0;
    int networkError = 0;
    QByteArray body;
    QByteArray contentType;
    std::optional<boost::json::value> json;

    // The envelope's "status"."status", or empty.
    QString statusWord() const;
    QString message() const;
    QStringList errors() const;
    const boost::json::value *data() const;
    // Refused with an error envelope: "error", a message, and that message as the first error.
    bool isErrorEnvelope() const;
};

// A member of a JSON object as text (empty when missing or not text), and a member itself.
QString jsonText(const boost::json::value *object, const char *key);
const boost::json::value *jsonMember(const boost::json::value *object, const char *key);

// What registration and sign-in hand out.
struct SignedIn {
    QString accountNumber;
    QString token;
    QString name;
};
SignedIn signedInFrom(const Reply &reply);

class ServiceClient {
public:
    // Trusts the service's development CA, or caFile when given.
    explicit ServiceClient(const ServiceProcess &service, const QString &caFile = {});

    QMap<QByteArray, QByteArray> headers; // the standard API headers; tests change them
    void setToken(const QString &token) { headers["token"] = token.toLatin1(); }

    Reply get(const QString &path, const QMap<QByteArray, QByteArray> &extra = {});
    // The common steps, each without a device token unless given one.
    SignedIn registerAccount();
    Reply login(const QString &accountNumber);
    Reply connect(const QString &token, const QString &serverToken,
                  const QString &query = QStringLiteral("split_tunneling_enabled=0"));
    Reply post(const QString &path, const QByteArray &body);
    // Any path on the service, without API headers ("/updates/...", "/pages-ww/...").
    Reply fetch(const QString &absolutePath, const QByteArray &method = "GET");
    // A GET written byte for byte on its own TLS connection, for request
    // targets that an HTTP client library would tidy up ("/a/../b").
    Reply raw(const QByteArray &target, const QMap<QByteArray, QByteArray> &requestHeaders);

private:
    Reply send(const QByteArray &method, const QString &url,
               const QMap<QByteArray, QByteArray> &requestHeaders, const QByteArray &body);
    const ServiceProcess &m_service;
    QNetworkAccessManager m_manager;
    QList<QSslCertificate> m_ca;
};

// Every row of every table, in a stable order: equal snapshots mean the
// database did not change.
QString databaseSnapshot(const QString &file);
// The first column of a query's rows.
QStringList databaseColumn(const QString &file, const QString &sql, const QVariantList &values = {});

inline constexpr char testSourceToken[] = "TestSourceTokenForWindows0123456789abcdefABCDEF";
inline constexpr char testAndroidSourceToken[] = "TestSourceTokenForAndroid0123456789abcdefABCDEF";
