#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>

class TunnelPlugin;

// The tunnel service's protection settings as the user changes them: lockdown
// mode (traffic blocked outside the tunnel even while disconnected) and
// allowing the local network. The values are always the service's own, by
// its reports or its answers; a change that fails leaves them as they were
// and tells the user why.
class Protection : public QObject {
    Q_OBJECT

public:
    explicit Protection(QObject *parent = nullptr);

    // Whether this process has a tunnel plug-in at all.
    bool hasService() const;
    // Whether the tunnel service answered about its protection.
    bool isAvailable() const;
    bool lockdown() const;
    bool allowLan() const;

    // Subscribes to the service's reports.
    void listen();
    // Asks the service for its settings now; false without a service.
    QCoro::Task<bool> refresh();
    // Sets what is given; true when the service took it.
    QCoro::Task<bool> change(std::optional<bool> lockdown, std::optional<bool> allowLan);

signals:
    void changed();

private:
    QPointer<TunnelPlugin> m_tunnel;
};
