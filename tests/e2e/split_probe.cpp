// A program for the split tunnelling tests and benchmark: sends UDP
// datagrams to a host and tells which of it went where by their port. Each
// datagram goes out of a socket of its own, as a program that opens new
// connections would (a socket keeps the cgroup it was made in).
//
//   split_probe HOST PORT COUNT INTERVAL_MS [DELAY_MS [CHILD_PORT]]
//
// Waits DELAY_MS, then (with CHILD_PORT) starts a child that does the same
// to CHILD_PORT, then sends COUNT datagrams INTERVAL_MS apart; the child is
// waited for.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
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
