#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

class QSocketNotifier;

// What the system tells about the network and power that may leave a tunnel
// stale: the machine woke from sleep, or its default route changed (another
// network, a cable, a Wi-Fi roam). Only tells; deciding what to do is the
// health check's.
//
// resumed(): logind's PrepareForSleep(false) on the system bus. Silent where
// there is no system bus or no logind.
// defaultRouteChanged(): once after a burst of route messages about a default
// route of the main table (IPv4 or IPv6) from rtnetlink, when the burst has
// been quiet for the debounce time. Routes of other tables (the tunnel
// service's own) and other destinations are not the machine's way out, and
// stay silent. The netlink socket belongs to the network namespace of the
// thread that constructs the object.
class SystemEvents : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDebounce{1000};

    explicit SystemEvents(QObject *parent = nullptr, std::chrono::milliseconds debounce = kDebounce);
    ~SystemEvents() override;

    // Whether each source could be watched here.
    bool watchesSleep() const { return m_watchesSleep; }
    bool watchesRoutes() const { return m_routeSocket >= 0; }

signals:
    void resumed();
    void defaultRouteChanged();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    void openRouteSocket();
    void readRoutes();

    bool m_watchesSleep = false;
    int m_routeSocket = -1;
    std::unique_ptr<QSocketNotifier> m_routeNotifier;
    QTimer m_settle;
};
