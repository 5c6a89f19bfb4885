// A program for split tunnelling's tests, benchmark and demo: sends UDP
// datagrams to a host, one port per copy, so that whoever counts them at the
// host can tell which copy's went which way. Each datagram goes out of a
// socket of its own, as a program that opens new connections would (a socket
// keeps the cgroup it was made in).
//
//   lumaveil-split-probe HOST PORT COUNT INTERVAL_MS [DELAY_MS [CHILD_PORT]]
//
// Waits DELAY_MS, then (with CHILD_PORT) starts a child that does the same
// to CHILD_PORT, then sends COUNT datagrams INTERVAL_MS apart; the child is
// waited for. With LUMAVEIL_PROBE_CLOCK naming a file, it first appends
// "PID NANOSECONDS" (CLOCK_MONOTONIC) to it: when it started running. With
// LUMAVEIL_PROBE_NETNS naming a network namespace (/run/netns/NAME), it sends
// from there (the run script's demo, whose tunnel lives in one).
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

void sleepMs(long ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

void send(const char *host, int port, int count, long intervalMs)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, host, &to.sin_addr) != 1)
        std::exit(2);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            sleepMs(intervalMs);
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            continue;
        char text[32];
        const int length = std::snprintf(text, sizeof text, "probe %d", i);
        sendto(fd, text, size_t(length), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        close(fd);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *clock = std::getenv("LUMAVEIL_PROBE_CLOCK")) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        char line[64];
        const int length = std::snprintf(line, sizeof line, "%d %lld\n", int(getpid()),
                                         (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
        const int fd = open(clock, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!write(fd, line, size_t(length));
            close(fd);
        }
    }
    if (const char *netns = std::getenv("LUMAVEIL_PROBE_NETNS")) {
        const int fd = open(netns, O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
            std::perror(netns);
            return 1;
        }
        close(fd);
    }
    if (argc < 5)
        return 2;
    const char *host = argv[1];
    const int port = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    const long interval = std::atol(argv[4]);
    if (argc > 5)
        sleepMs(std::atol(argv[5]));
    pid_t child = -1;
    if (argc > 6) {
        child = fork();
        if (child == 0) {
            send(host, std::atoi(argv[6]), count, interval);
            return 0;
        }
    }
    send(host, port, count, interval);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return 0;
}
