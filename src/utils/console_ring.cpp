/*
 * Stamps, scrubs and stores lines in a pair of files. They reach append() directly, through the
 * console's recorder or through Qt's message handler, and append() moves the full file aside
 * before it writes. recentText() takes the same mutex, so it cannot read halfway through that
 * move. The destructor undoes whichever attachments were made.
 */
#include "utils/console_ring.h"

#include "utils/app_config.h"
#include "utils/console.h"
#include "utils/secret_scrubber.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <atomic>

namespace {
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

// Atomic because the message handler reads it on whichever thread raised the message.
std::atomic<ConsoleRing *> g_qtRing = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void keepQtWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    // Any thread may warn; a warning raised while keeping one is not kept.
    thread_local bool keeping = false;
    ConsoleRing *ring = g_qtRing.load();
    if (type == QtDebugMsg || type == QtInfoMsg || !ring || keeping)
        return;
    // If append() makes Qt warn, the nested call on this thread sees the flag and returns; without
    // it, that call would wait for m_mutex, which its own thread already holds.
    keeping = true;
    ring->append(QStringLiteral("Qt: ") + qFormatLogMessage(type, context, message));
    keeping = false;
}
} // namespace

ConsoleRing::ConsoleRing(QString folder, qint64 fileBytes) : m_folder(std::move(folder)), m_fileBytes(fileBytes)
{
    if (QDir().mkpath(m_folder))
        QFile::setPermissions(m_folder, ownerOnly | QFile::ExeOwner);
    openCurrent();
}

ConsoleRing::~ConsoleRing()
{
    // The recorder captures this, so it must not outlast the ring.
    if (m_attached)
        console::setRecorder({});
    if (m_qtAttached) {
        qInstallMessageHandler(g_previousHandler);
        g_qtRing = nullptr;
    }
}

QString ConsoleRing::defaultFolder()
{
    const QString configDir = AppConfig::get().configDir;
    const QString base = configDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                                             : configDir;
    return QDir(base).filePath(QStringLiteral("logs"));
}

void ConsoleRing::attachToConsole()
{
    m_attached = true;
    console::setRecorder([this](const QString &line) { append(line); });
}

void ConsoleRing::attachToQtWarnings()
{
    Q_ASSERT(!g_qtRing);
    m_qtAttached = true;
    g_qtRing = this;
    g_previousHandler = qInstallMessageHandler(keepQtWarning);
}

QString ConsoleRing::currentPath() const { return QDir(m_folder).filePath(QStringLiteral("console.log")); }

QString ConsoleRing::previousPath() const { return QDir(m_folder).filePath(QStringLiteral("console.log.1")); }

bool ConsoleRing::openCurrent()
{
    m_file.setFileName(currentPath());
    // Append keeps what an earlier run wrote.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append, ownerOnly))
        return false;
    // A file left by an older build may have been made with other rights.
    m_file.setPermissions(ownerOnly);
    return true;
}

void ConsoleRing::append(const QString &line)
{
    // Under the lock: lines come from every thread that warns, and the
    // scrubber's expressions are shared.
    const QMutexLocker lock(&m_mutex);
    QByteArray bytes = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' +
                       secretscrubber::scrub(line).toUtf8();
    // One line never takes more than a file.
    if (bytes.size() >= m_fileBytes)
        bytes.truncate(m_fileBytes - 1);
    // The cut above leaves room for this byte: with a limit of 512, a line of 600 bytes becomes
    // 511 plus the newline.
    bytes += '\n';

    if (!m_file.isOpen())
        return;
    // A line that fits exactly stays in the current file: with a limit of 512 and 500 bytes
    // stored, 12 more are appended, while 13 start a new file.
    if (m_file.size() > 0 && m_file.size() + bytes.size() > m_fileBytes) {
        m_file.close();
        // QFile::rename does not overwrite, so the older file has to go first.
        QFile::remove(previousPath());
        QFile::rename(currentPath(), previousPath());
        if (!openCurrent())
            return;
    }
    m_file.write(bytes);
    // Flushed at once: the lines before a crash are the ones that matter.
    m_file.flush();
}

QByteArray ConsoleRing::recentText() const
{
    const QMutexLocker lock(&m_mutex);
    QByteArray text;
    for (const QString &path : {previousPath(), currentPath()}) {
        // A file that cannot be opened, such as console.log.1 before the first move, adds nothing.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    return text;
}
