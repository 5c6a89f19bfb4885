#pragma once

#include <QNetworkRequest>
#include <QUrl>

// A request of the updater: verified TLS like every request of the client,
// and redirects followed only within the host that was asked, so that the
// update host cannot send the updater for its files anywhere else either.
QNetworkRequest updateRequest(const QUrl &url);
