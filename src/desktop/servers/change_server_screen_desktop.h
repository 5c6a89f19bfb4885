#pragma once

#include "servers/server_flag.h"
#include "servers/server_list_model.h"
#include "utils/screen.h"

#include <QCoroTask>
#include <optional>

// Server selection: the service's catalogue as countries that unfold into
// cities that unfold into servers. Choosing a server makes it the selected
// one and opens a new home screen; nothing connects and a running tunnel
// stays as it is.
class ChangeServerScreenDesktop : public Screen {
    Q_OBJECT
    Q_PROPERTY(QObject *servers READ serversObject CONSTANT)

public:
    explicit ChangeServerScreenDesktop(QObject *parent = nullptr);
    QString viewPath() const override { return QStringLiteral("desktop/servers/ChangeServerScreenDesktopView.qml"); }

    ServerListModel &servers() { return m_servers; }

    // A tap on the server in row: the six selected-server globals, in order,
    // then a new home screen in place of the whole stack.
    Q_INVOKABLE void chooseServer(int row);
    // A click or Enter on row: a server is chosen, a country or city unfolds
    // or folds, a heading does nothing.
    Q_INVOKABLE void activate(int row);
    // Back to the main screen: the welcome screen when no device is signed
    // in (a device token under two characters), else a new home screen.
    Q_INVOKABLE void goBack();

signals:
    // The first answer of the catalogue has been dealt with, however it went.
    void loaded();

private:
    QObject *serversObject() { return &m_servers; }
    QCoro::Task<> getServerList();

    ServerListModel m_servers;
    bool m_opened = false;
};
