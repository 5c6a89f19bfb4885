#include "platform/chosen_program_watch.h"

#include "platform/cgroup_procs.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using WatchClock = std::chrono::steady_clock;

timespec watchTimeout(WatchClock::duration d)
{
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(d, WatchClock::duration::zero()));
    return {time_t(ns.count() / 1000000000), long(ns.count() % 1000000000)};
}

} // namespace

ChosenProgramWatch::ChosenProgramWatch(const QSet<QString> &programs, QString dir, QString path)
    : m_dir(std::move(dir)), m_path(std::move(path)), m_uid(::getuid()), m_self(::getpid())
{
    for (const QString &program : programs)
        m_programs.insert(QFile::encodeName(program));
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without inotify (or a watch) the look once a second still finds them.
    if (m_inotify >= 0)
        for (const QByteArray &program : std::as_const(m_programs))
            ::inotify_add_watch(m_inotify, program.constData(), IN_OPEN);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::unordered_set<pid_t> known;
    look(known, true);
    // Without a way to stop it (no file descriptor left), no thread: the
    // look above was all.
    if (m_wake >= 0)
        m_thread = std::thread([this, known = std::move(known)]() mutable { run(std::move(known)); });
}

ChosenProgramWatch::~ChosenProgramWatch()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        if (::write(m_wake, &one, sizeof one) != ssize_t(sizeof one))
            std::abort(); // an eventfd's counter cannot be full after one write
        m_thread.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
    if (m_inotify >= 0)
        ::close(m_inotify);
}

void ChosenProgramWatch::run(std::unordered_set<pid_t> known)
{
    WatchClock::time_point nextFull = WatchClock::now() + fullLookEvery;
    WatchClock::time_point denseUntil{};
    std::vector<WatchClock::time_point> again; // the later looks still to come, soonest last
    for (;;) {
        const WatchClock::time_point now = WatchClock::now();
        WatchClock::time_point next = nextFull;
        if (now < denseUntil)
            next = std::min(next, now + denseTick);
        if (!again.empty())
            next = std::min(next, again.back());
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
        const timespec timeout = watchTimeout(next - now);
        const int ready = ::ppoll(fds, m_inotify >= 0 ? 2 : 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[0].revents != 0)
            return;
        const WatchClock::time_point at = WatchClock::now();
        if (fds[1].revents != 0) {
            char events[4096];
            while (::read(m_inotify, events, sizeof events) > 0) {
            }
            denseUntil = at + denseFor;
            again.clear();
            for (auto later = std::rbegin(lookAgain); later != std::rend(lookAgain); ++later)
                again.push_back(at + *later);
        }
        if (at >= nextFull) {
            look(known, true);
            nextFull = at + fullLookEvery;
            continue;
        }
        while (!again.empty() && again.back() <= at)
            again.pop_back();
        // A program is started by a process forked a moment before (one the
        // last full look did not see), which may still run the old one.
        look(known, false);
    }
}

void ChosenProgramWatch::look(std::unordered_set<pid_t> &known, bool full)
{
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return;
    if (full)
        known.clear();
    char exeLink[64], exe[PATH_MAX];
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || id <= 0 || id == m_self || id > INT_MAX)
            continue;
        const pid_t pid = pid_t(id);
        if (full)
            known.insert(pid);
        else if (known.count(pid) != 0)
            continue;
        // Only this user's processes can be read, and moved.
        struct stat st {};
        if (::fstatat(::dirfd(proc), entry->d_name, &st, 0) != 0 || st.st_uid != m_uid)
            continue;
        std::snprintf(exeLink, sizeof exeLink, "/proc/%d/exe", pid);
        const ssize_t length = ::readlink(exeLink, exe, sizeof exe);
        if (length <= 0 || length == sizeof exe || !m_programs.contains(QByteArray::fromRawData(exe, length)))
            continue;
        known.insert(pid); // one look at it is enough until the next full one
        if (cgroupprocs::contains(pid, m_path))
            continue;
        // One that ended meanwhile, or of a session outside the user
        // manager, stays where it is.
        cgroupprocs::move(m_dir, pid);
    }
    ::closedir(proc);
}
