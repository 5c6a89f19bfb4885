/*
 * Issues account numbers and device credentials and resolves them again through the database.
 * Signing in runs from findAccount() to addDevice(), whose token later leads session() back to the
 * device and its account in one joined query. Random values come from the system generator, and
 * the static checks describe the shapes produced here, so generators and patterns must change
 * together. Optional results are empty when the database fails; for single lookups an unknown key
 * looks the same as a failure.
 */
#include "store/accounts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {
QString randomHex(int bytes)
{
    // The buffer is filled in 32-bit words, so bytes must be a multiple of 4 or the tail stays
    // uninitialized. The callers pass 12 and 32, which give 24 and 64 hex digits, the lengths that
    // isDeviceId() and isDeviceToken() demand.
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toHex());
}

QString tokenHash(const QString &token)
{
    // The hash takes no salt, so the same token always gives the same text and session() can find
    // the row by equality.
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex());
}

QString platformLabel(const QString &source)
{
    if (source == u"windows")
        return QStringLiteral("Windows");
    if (source == u"macos")
        return QStringLiteral("Mac");
    if (source == u"android")
        return QStringLiteral("Android");
    if (source == u"ios")
        return QStringLiteral("iPhone");
    // A source outside the four known ones still gets a usable label instead of an error.
    return QStringLiteral("Device");
}

// Friendly enough to tell devices apart in a list, without saying anything
// about the machine.
QString deviceName(const QString &source)
{
    static const char *const words[] = {"Amber",  "Birch",  "Cedar", "Dune",    "Ember",   "Fjord",
                                        "Garnet", "Harbor", "Iris",  "Juniper", "Kestrel", "Lagoon",
                                        "Maple",  "Nimbus", "Opal",  "Pine"};
    // Sixteen words and the numbers 100 to 999 (the upper bound is exclusive) give 14400 names per
    // label, such as "Windows Cedar 417". Names may repeat, so devices are told apart by id.
    auto *rng = QRandomGenerator::system();
    return QStringLiteral("%1 %2 %3")
        .arg(platformLabel(source), QString::fromLatin1(words[rng->bounded(int(std::size(words)))]))
        .arg(rng->bounded(100, 1000));
}
} // namespace

// UTC in ISO form to whole seconds, so comparing two of these texts also compares their times. The
// ordering in devices() relies on that.
QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

bool Accounts::isAccountNumber(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{16}")));
    return pattern.match(text).hasMatch();
}

bool Accounts::isDeviceId(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{24}")));
    return pattern.match(text).hasMatch();
}

bool Accounts::isDeviceToken(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    return pattern.match(text).hasMatch();
}

std::optional<std::pair<qint64, QString>> Accounts::createAccount()
{
    auto *rng = QRandomGenerator::system();
    // A number that is taken, or an INSERT that fails, costs one of 20 attempts, so a broken
    // database ends in nullopt and not in an endless loop. findAccount() also returns nothing when
    // its query fails; the UNIQUE column then has the last word.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // No leading zero: the number reads the same wherever it is shown.
        QString number = QString::number(rng->bounded(1, 10));
        while (number.size() < 16)
            number += QChar(u'0' + rng->bounded(10));
        if (findAccount(number))
            continue;
        auto q = m_db.exec(QStringLiteral("INSERT INTO accounts (number, created_at) VALUES (?, ?)"),
                           {number, nowText()});
        if (q)
            return std::pair{q->lastInsertId().toLongLong(), number};
    }
    return std::nullopt;
}

std::optional<qint64> Accounts::findAccount(const QString &number)
{
    auto q = m_db.exec(QStringLiteral("SELECT id FROM accounts WHERE number = ?"), {number});
    if (!q || !q->next())
        return std::nullopt;
    return q->value(0).toLongLong();
}

std::optional<QList<Device>> Accounts::devices(qint64 accountId)
{
    // Two devices added within the same second have equal created_at values; rowid breaks the tie
    // and keeps the list order stable.
    auto q = m_db.exec(QStringLiteral("SELECT id, source, name, created_at FROM devices WHERE account_id = ? "
                                      "ORDER BY created_at, rowid"),
                       {accountId});
    if (!q)
        return std::nullopt;
    QList<Device> out;
    while (q->next())
        out << Device{q->value(0).toString(), q->value(1).toString(), q->value(2).toString(),
                      q->value(3).toString()};
    return out;
}

std::optional<IssuedDevice> Accounts::addDevice(qint64 accountId, const QString &source)
{
    // The device row must go in first because the token row refers to it by foreign key. No
    // transaction is opened here, so a caller that needs both rows or neither must hold one around
    // the call.
    IssuedDevice issued{{randomHex(12), source, deviceName(source), nowText()}, randomHex(32)};
    if (!m_db.exec(
            QStringLiteral(
                "INSERT INTO devices (id, account_id, source, name, created_at) VALUES (?, ?, ?, ?, ?)"),
            {issued.device.id, accountId, source, issued.device.name, issued.device.createdAt}) ||
        !m_db.exec(
            QStringLiteral("INSERT INTO device_tokens (token_hash, device_id, created_at) VALUES (?, ?, ?)"),
            {tokenHash(issued.token), issued.device.id, issued.device.createdAt}))
        return std::nullopt;
    return issued;
}

std::optional<Session> Accounts::session(const QString &token)
{
    // Text of the wrong shape is turned away before any hashing or query.
    if (!isDeviceToken(token))
        return std::nullopt;
    auto q = m_db.exec(QStringLiteral("SELECT a.id, a.number, d.id, d.source, d.name, d.created_at "
                                      "FROM device_tokens t JOIN devices d ON d.id = t.device_id "
                                      "JOIN accounts a ON a.id = d.account_id WHERE t.token_hash = ?"),
                       {tokenHash(token)});
    if (!q || !q->next())
        return std::nullopt;
    return Session{q->value(0).toLongLong(), q->value(1).toString(),
                   Device{q->value(2).toString(), q->value(3).toString(), q->value(4).toString(),
                          q->value(5).toString()}};
}

bool Accounts::deleteDevice(qint64 accountId, const QString &deviceId)
{
    // Matching on account_id as well keeps one account from deleting another's device. Tokens,
    // tunnel keys and split tunneling settings go with the row through ON DELETE CASCADE.
    auto q = m_db.exec(QStringLiteral("DELETE FROM devices WHERE id = ? AND account_id = ?"),
                       {deviceId, accountId});
    return q && q->numRowsAffected() == 1;
}

bool Accounts::deleteAccount(qint64 accountId)
{
    // The cascade runs through devices to everything that hangs on them, while feedback rows stay
    // with account_id set to NULL.
    auto q = m_db.exec(QStringLiteral("DELETE FROM accounts WHERE id = ?"), {accountId});
    return q && q->numRowsAffected() == 1;
}
