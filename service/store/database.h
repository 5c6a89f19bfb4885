#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <optional>

// The service's SQLite database: one connection, used from the main thread
// only. Every statement goes through exec() with bound values.
class Database {
public:
    ~Database();

    // Opens (creating if needed) <dataDir>/service.sqlite and brings the schema up to date.
    bool open(const QString &dataDir, QString *error);

    // Runs one statement with positional values; nullopt on failure (logged
    // without the values, which may be secret).
    std::optional<QSqlQuery> exec(const QString &sql, std::initializer_list<QVariant> values = {});

    bool transaction();
    bool commit();
    void rollback();

    QString filePath() const { return m_path; }

private:
    QString m_connection;
    QString m_path;
};

// Rolls back unless committed; keeps failed requests from changing anything.
class Transaction {
public:
    explicit Transaction(Database &db) : m_db(db), m_active(db.transaction()) {}
    ~Transaction()
    {
        if (m_active)
            m_db.rollback();
    }
    bool active() const { return m_active; }
    bool commit()
    {
        const bool ok = m_active && m_db.commit();
        m_active = false;
        return ok;
    }

private:
    Database &m_db;
    bool m_active;
};
