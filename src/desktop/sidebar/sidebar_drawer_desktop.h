#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

// The fixed left column of the welcome and home screens: the signed-in
// account (number with show/hide and copy, this device's name, log-out), the
// menu (policy pages, language, split tunnelling, settings, account
// deletion) and the version footer. Each screen's view creates its own
// panel; on creation it shows the running version and the stored page
// switches, then asks the service for the current ones.
class SidebarDrawerDesktop : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY changed)
    Q_PROPERTY(bool isLoggingOut READ isLoggingOut NOTIFY changed)
    // The account block is shown only while an account is signed in.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool showAccountNumber READ showAccountNumber NOTIFY changed)
    // The number in clear, or masked while hidden.
    Q_PROPERTY(QString accountNumberText READ accountNumberText NOTIFY changed)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
    // One map per menu row, in order: {id, label, translated, icon}.
    Q_PROPERTY(QVariantList menu READ menu NOTIFY changed)

public:
    static constexpr const char *maskedNumber = "**** **** **** ****";

    explicit SidebarDrawerDesktop(QObject *parent = nullptr);

    QString appVersion() const { return m_appVersion; }
    bool isLoggingOut() const { return m_isLoggingOut; }
    bool signedIn() const;
    bool showAccountNumber() const;
    QString accountNumberText() const;
    QString deviceName() const;
    QVariantList menu() const;

    Q_INVOKABLE void toggleShowAccountNumber();
    Q_INVOKABLE void copyAccountNumber();
    Q_INVOKABLE void logOut() { doLogout(); }
    // Opens the menu row with that id (see menu).
    Q_INVOKABLE void open(const QString &id);

    // "x.y.z" from any version text: pieces split at ".", trimmed, empty ones
    // dropped, padded with "0" or cut to three.
    static QString toSemver(const QString &version);
    // The web address of a policy page for its menu id, e.g. "privacy_policy".
    static QString pageAddress(const QString &id);

    QCoro::Task<> loadAppVersion();
    QCoro::Task<> loadCachedMenuFlags();
    QCoro::Task<> refreshMenuFlags();
    QCoro::Task<> doLogout();

signals:
    void changed();

private:
    QString m_appVersion = QStringLiteral("1.0.0");
    bool m_isLoggingOut = false;
};
