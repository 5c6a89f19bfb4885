#pragma once

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QString>

// The console's recent lines, kept on disk for the diagnostics archive: two
// files of at most fileBytes each ("console.log", and the one before it,
// "console.log.1"), so the ring never holds more than twice that. Each line is
// stamped with the UTC time and scrubbed of secrets before it is written. The
// files are the user's alone (0600 in a 0700 folder) and outlive the process,
// so the lines before a crash are still there at the next start.
//
// A folder that cannot be written leaves the ring empty; the console itself
// goes on.
class ConsoleRing {
public:
    static constexpr qint64 defaultFileBytes = 512 * 1024;

    explicit ConsoleRing(QString folder, qint64 fileBytes = defaultFileBytes);
    ~ConsoleRing();
    ConsoleRing(const ConsoleRing &) = delete;
    ConsoleRing &operator=(const ConsoleRing &) = delete;

    // "logs" in the client's data folder; beside the preferences when the
    // development override moves those.
    static QString defaultFolder();

    // Keeps every console line from now on, until the ring is destroyed.
    void attachToConsole();
    // Also keeps Qt's warnings (a view's binding errors, say), which go to
    // standard error as before. One ring at a time.
    void attachToQtWarnings();
    void append(const QString &line);
    // What the two files hold, oldest line first.
    QByteArray recentText() const;
    QString folder() const { return m_folder; }

private:
    bool openCurrent();
    QString currentPath() const;
    QString previousPath() const;

    QString m_folder;
    qint64 m_fileBytes;
    QFile m_file;
    mutable QMutex m_mutex;
    bool m_attached = false;
    bool m_qtAttached = false;
};
