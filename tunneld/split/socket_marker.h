#pragma once

#include "split/mark_program.h"
#include "split/program_keys.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <memory>
#include <sys/types.h>

// Split tunnelling without a race: while it is on, every socket made by a
// process of the owner's running a chosen program carries the tunnel's mark
// from the moment it is made (split/bpf/chosen_socket_mark.bpf.c), whoever
// started the process. On at a split connect, off at its end.
//
// The map holds the (device, inode) of each chosen program's file as it is
// now. The folders and files are watched: a file replaced on disk (a package
// upgrade) gets its new pair at once, and the old one goes. Only the main
// thread uses it.
class SocketMarker : public QObject {
    Q_OBJECT

public:
    // program: the loaded program, or nothing (then unavailable says why not,
    // and split tunnelling moves processes when it sees them instead).
    SocketMarker(std::shared_ptr<MarkProgram> program, QString unavailable, QObject *parent = nullptr);
    ~SocketMarker() override;

    bool available() const { return m_program != nullptr; }
    QString unavailable() const { return m_unavailable; }

    // Marks the owner's processes running these programs (real paths),
    // attached below cgroupRoot; why not (then nothing is attached).
    QString start(const QString &cgroupRoot, const QStringList &programs, uid_t owner);
    // The program detached and the map emptied; nothing when off.
    void stop();
    bool active() const { return m_active; }
    // The pairs in the map now.
    const QList<programkeys::ProgramKey> &keys() const { return m_keys; }

    // Takes each program's pair again (the watch calls it).
    void refresh();

signals:
    // The map changed after a program's file was replaced (for the log and tests).
    void refreshed();

private:
    void watch();
    bool apply(const programkeys::Change &change);

    std::shared_ptr<MarkProgram> m_program;
    QString m_unavailable;
    QFileSystemWatcher m_watcher;
    QStringList m_programs;
    QList<programkeys::ProgramKey> m_keys;
    uid_t m_owner = uid_t(-1);
    bool m_active = false;
};
