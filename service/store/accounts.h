#pragma once

#include "store/database.h"

#include <QList>
#include <QString>
#include <optional>

struct Device {
    QString id;
    QString source;
    QString name;
    QString createdAt;
};

// What a device token stands for.
struct Session {
    qint64 accountId = 0;
    QString accountNumber;
    Device device;
};

struct IssuedDevice {
    Device device;
    QString token; // handed out once; only its hash is stored
};

// Accounts, their devices and the devices' tokens.
class Accounts {
public:
    explicit Accounts(Database &db) : m_db(db) {}

    static bool isAccountNumber(const QString &text);
    static bool isDeviceId(const QString &text);
    static bool isDeviceToken(const QString &text);

    // A new account under a fresh, unique 16-digit number; its id, or nullopt.
    std::optional<std::pair<qint64, QString>> createAccount();
    std::optional<qint64> findAccount(const QString &number);
    std::optional<QList<Device>> devices(qint64 accountId);
    std::optional<IssuedDevice> addDevice(qint64 accountId, const QString &source);
    std::optional<Session> session(const QString &token);
    // False when the device does not belong to the account.
    bool deleteDevice(qint64 accountId, const QString &deviceId);
    bool deleteAccount(qint64 accountId);

private:
    Database &m_db;
};

QString nowText();
