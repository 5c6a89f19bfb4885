#pragma once

#include <QSet>
#include <QString>
#include <chrono>
#include <sys/types.h>
#include <thread>
#include <unordered_set>

// Moves every process of this user that runs one of the chosen programs into
// a cgroup, on a thread of its own, so that a busy window never delays it.
// Running a program opens its file, which inotify reports without any
// privilege; from then on the new processes are looked at every
// denseTick for denseFor (the program replaces the old one in its process
// within that time, usually well before its main runs), again at each of
// lookAgain, and every process once every fullLookEvery whatever happens
// (a process that ran another program before, an event inotify merged).
class ChosenProgramWatch {
public:
    static constexpr std::chrono::microseconds denseTick{100};
    static constexpr std::chrono::milliseconds denseFor{10};
    static constexpr std::chrono::milliseconds lookAgain[] = {
        std::chrono::milliseconds(20), std::chrono::milliseconds(30), std::chrono::milliseconds(100),
        std::chrono::milliseconds(300)};
    static constexpr std::chrono::milliseconds fullLookEvery{1000};

    // programs: real paths; dir: the cgroup's folder; path: the cgroup as
    // /proc/PID/cgroup names it. Looks once at every process before it returns.
    ChosenProgramWatch(const QSet<QString> &programs, QString dir, QString path);
    ~ChosenProgramWatch();
    ChosenProgramWatch(const ChosenProgramWatch &) = delete;
    ChosenProgramWatch &operator=(const ChosenProgramWatch &) = delete;

private:
    // known: the processes the first look saw.
    void run(std::unordered_set<pid_t> known);
    // Looks at every process of this user (full: known becomes every
    // process there is), or only at those not known (process ids are
    // reused, so "new" is "not seen before", not "a higher id"); a process
    // found running a chosen program becomes known.
    void look(std::unordered_set<pid_t> &known, bool full);

    QSet<QByteArray> m_programs;
    QString m_dir;
    QString m_path;
    uid_t m_uid;
    pid_t m_self;
    int m_inotify = -1;
    int m_wake = -1; // an eventfd: written to stop the thread
    std::thread m_thread;
};
