#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QTextStream>

namespace {
// Each entry brings the schema from version i to i + 1.
const char *const migrations[] = {
    R"(
    CREATE TABLE accounts (
        id INTEGER PRIMARY KEY,
        number TEXT NOT NULL UNIQUE,
        created_at TEXT NOT NULL
    );
    CREATE TABLE devices (
        id TEXT PRIMARY KEY,
        account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
        source TEXT NOT NULL,
        name TEXT NOT NULL,
        created_at TEXT NOT NULL
    );
    CREATE INDEX devices_account ON devices(account_id);
    CREATE TABLE device_tokens (
        token_hash TEXT PRIMARY KEY,
        device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL
    );
    CREATE TABLE server_keys (
        server_token TEXT PRIMARY KEY,
        private_key TEXT NOT NULL,
        public_key TEXT NOT NULL
    );
    CREATE TABLE tunnel_keys (
        device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
        server_token TEXT NOT NULL,
        private_key TEXT NOT NULL,
        public_key TEXT NOT NULL UNIQUE,
        address_index INTEGER NOT NULL UNIQUE,
        created_at TEXT NOT NULL,
        PRIMARY KEY (device_id, server_token)
    );
    CREATE TABLE split_tunneling (
        device_id TEXT PRIMARY KEY REFERENCES devices(id) ON DELETE CASCADE,
        enabled INTEGER NOT NULL,
        apps TEXT NOT NULL,
        updated_at TEXT NOT NULL
    );
    CREATE TABLE feedback (
        id INTEGER PRIMARY KEY,
        account_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL,
        type TEXT NOT NULL,
        reason TEXT NOT NULL,
        message TEXT NOT NULL,
        created_at TEXT NOT NULL
    );
    )",
};

// The driver runs one statement at a time, so a script is cut at every semicolon and blank pieces
// are dropped. A migration therefore must not hold a semicolon inside a string, a comment or a
// trigger body.
QStringList statements(const char *script)
{
    QStringList out;
    for (const QString &part : QString::fromUtf8(script).split(u';')) {
        if (!part.trimmed().isEmpty())
            out << part.trimmed();
    }
    return out;
}

// Qt keeps connections in a process-wide table by name; counting up gives each opened Database its
// own entry.
int connectionCounter = 0;
} // namespace

Database::~Database()
{
    // An empty name means open() never registered a connection, so there is nothing to remove.
    if (m_connection.isEmpty())
        return;
    {
        // The inner block ends the life of this handle before removeDatabase(), which expects no
        // handle to be in use. Passing false keeps Qt from reopening a closed connection just to
        // close it.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool Database::open(const QString &dataDir, QString *error)
{
    if (!QDir().mkpath(dataDir)) {
        *error = QStringLiteral("cannot create ") + dataDir;
        return false;
    }
    m_path = QDir(dataDir).filePath(QStringLiteral("service.sqlite"));
    m_connection = QStringLiteral("lumaveil-service-%1").arg(++connectionCounter);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    if (!db.open()) {
        *error = QStringLiteral("cannot open the database: ") + db.lastError().text();
        return false;
    }
    // The file holds private keys of servers and tunnels, hence the owner-only access.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Only an outside reader can hold a lock here, and the wait for it
    // blocks every request: a short one, then the request fails with 500/503.
    for (const char *pragma :
         {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA busy_timeout = 250"}) {
        // SQLite keeps foreign_keys per connection and ignores a change to it inside a
        // transaction, so it is set at every open and before the migrations. Without it the ON
        // DELETE rules in the schema would do nothing.
        if (!exec(QString::fromLatin1(pragma))) {
            *error = QStringLiteral("cannot configure the database");
            return false;
        }
    }
    auto version = exec(QStringLiteral("PRAGMA user_version"));
    if (!version || !version->next()) {
        *error = QStringLiteral("cannot read the schema version");
        return false;
    }
    const int current = version->value(0).toInt();
    const int target = int(std::size(migrations));
    // An older service must not write to a schema it does not know.
    if (current > target) {
        *error = QStringLiteral("the database was written by a newer service");
        return false;
    }
    // A new file reports version 0, so with one migration the loop runs entry 0 and stores version
    // 1; the next open finds 1 and skips it. Databases already past an entry never see it again,
    // so schema changes belong in a new entry at the end.
    for (int v = current; v < target; ++v) {
        Transaction tx(*this);
        for (const QString &statement : statements(migrations[v])) {
            if (!exec(statement)) {
                *error = QStringLiteral("cannot update the schema");
                return false;
            }
        }
        if (!exec(QStringLiteral("PRAGMA user_version = %1").arg(v + 1)) || !tx.commit()) {
            *error = QStringLiteral("cannot update the schema");
            return false;
        }
    }
    return true;
}

std::optional<QSqlQuery> Database::exec(const QString &sql, std::initializer_list<QVariant> values)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.prepare(sql)) {
        QTextStream(stderr) << "database: cannot prepare a statement: " << query.lastError().text()
                            << Qt::endl;
        return std::nullopt;
    }
    // Values bind by position and must follow the order of the question marks.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        QTextStream(stderr) << "database: statement failed: " << query.lastError().text() << Qt::endl;
        return std::nullopt;
    }
    // The query stands before its first row, so callers need next() before they read a value.
    return query;
}

bool Database::transaction()
{
    return QSqlDatabase::database(m_connection, false).transaction();
}
bool Database::commit()
{
    return QSqlDatabase::database(m_connection, false).commit();
}
void Database::rollback()
{
    QSqlDatabase::database(m_connection, false).rollback();
}
