#pragma once

#include "desktop/server_list_model.h"
#include "utils/screen.h"

#include <QCoroTask>
#include <optional>

namespace changeserver {

// What a country row shows as its flag: an image when the application
// carries one, else the text.
struct Flag {
    QString imageUrl; // empty: show text
    QString text;
};

// The flag of a country from its code and its flag text. "BVI" stands for
// vg and "UAE" for ae (any case); other codes are cut to their first two
// letters. Without a code, or without that flag among the application's
// flags, the flag text is shown, and "🏳️" when there is none.
Flag flagWidget(const std::optional<QString> &code, const std::optional<QString> &flag);

} // namespace changeserver

// Server selection: the service's catalogue as countries that unfold into
// cities that unfold into servers. Choosing a server makes it the selected
// one and opens a new home screen; nothing connects and a running tunnel
// stays as it is.
class ChangeServerScreenDesktop : public Screen {
    Q_OBJECT
    Q_PROPERTY(QObject *servers READ serversObject CONSTANT)

public:
    explicit ChangeServerScreenDesktop(QObject *parent = nullptr);
    QString viewPath() const override { return QStringLiteral("desktop/ChangeServerScreenDesktopView.qml"); }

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
