/*
 * Keeps the marking program's map in step with the files of the chosen programs. start() fills the
 * map, attaches the program and sets the watches; the watcher then calls refresh(), which takes
 * the keys again and applies only the difference; stop() undoes all of it. Each difference is
 * worked out from m_keys, so it has to change together with the map.
 */
#include "split/socket_marker.h"

#include "log.h"

#include <QFileInfo>

using programkeys::ProgramKey;

SocketMarker::SocketMarker(std::shared_ptr<MarkProgram> program, QString unavailable, QObject *parent)
    : QObject(parent), m_program(std::move(program)), m_unavailable(std::move(unavailable))
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SocketMarker::refresh);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &SocketMarker::refresh);
}

SocketMarker::~SocketMarker()
{
    stop();
}

QString SocketMarker::start(const QString &cgroupRoot, const QStringList &programs, uid_t owner)
{
    stop();
    if (!m_program)
        return m_unavailable;
    m_programs = programs;
    m_owner = owner;
    // The map first: the program never runs with a half-filled one.
    const QList<ProgramKey> keys = programkeys::keysOf(programs);
    if (!apply(programkeys::changeBetween({}, keys))) {
        // Some keys may have gone in before the failure, so all of them are taken out again.
        apply(programkeys::changeBetween(keys, {}));
        return QStringLiteral("the chosen programs could not be put in the socket-marking program's map");
    }
    m_keys = keys;
    if (const QString why = m_program->attach(cgroupRoot); !why.isEmpty()) {
        // m_active is still false, so a later stop() would return early; the map has to be emptied
        // here.
        apply(programkeys::changeBetween(m_keys, {}));
        m_keys.clear();
        return why;
    }
    m_active = true;
    watch();
    return {};
}

void SocketMarker::stop()
{
    if (!m_active)
        return;
    m_active = false;
    // The reverse of start(): detached first, so the program never runs with a partly emptied map.
    m_program->detach();
    apply(programkeys::changeBetween(m_keys, {}));
    m_keys.clear();
    m_programs.clear();
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
}

void SocketMarker::refresh()
{
    if (!m_active)
        return;
    const QList<ProgramKey> now = programkeys::keysOf(m_programs);
    const programkeys::Change change = programkeys::changeBetween(m_keys, now);
    watch(); // a replaced file is a new file to watch
    // A watched folder also reports changes to unrelated files; the keys then come out the same
    // and the map is left alone.
    if (change.isEmpty())
        return;
    if (!apply(change))
        logLine(QStringLiteral("split tunnelling: the socket-marking program's map could not be updated"));
    m_keys = now;
    logLine(QStringLiteral("split tunnelling: %1 chosen program file(s) replaced on disk, marked by their new file")
                .arg(change.added.size()));
    emit refreshed();
}

void SocketMarker::watch()
{
    // The folder tells of a file renamed over the program (how packages
    // replace files); the file of one written in place.
    QStringList paths;
    for (const QString &program : std::as_const(m_programs)) {
        const QString folder = QFileInfo(program).absolutePath();
        // refresh() comes here again and again, so only paths not yet watched are added.
        if (!paths.contains(folder) && !m_watcher.directories().contains(folder))
            paths << folder;
        if (!m_watcher.files().contains(program) && QFileInfo::exists(program))
            paths << program;
    }
    if (!paths.isEmpty())
        m_watcher.addPaths(paths);
}

bool SocketMarker::apply(const programkeys::Change &change)
{
    bool ok = true;
    // The call stands to the left of && so that one failure does not keep the remaining keys from
    // being tried.
    for (const ProgramKey &key : change.removed)
        ok = m_program->remove(key) && ok;
    for (const ProgramKey &key : change.added)
        ok = m_program->put(key, m_owner) && ok;
    return ok;
}
