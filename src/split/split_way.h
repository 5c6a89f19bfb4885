#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>

// How the tunnel service catches the chosen applications, as its last split
// connect said: from their first packet (each connection they make is the
// VPN's as it is made), or once it has seen them start, when their first
// packets may still leave outside the VPN (a service that cannot mark
// connections as they are made).
namespace splitway {

// True when the chosen applications are moved into the VPN only once seen.
bool movedWhenSeen();
// onChange runs whenever movedWhenSeen() changes, while context lives.
QMetaObject::Connection watch(QObject *context, std::function<void()> onChange);

} // namespace splitway
