#pragma once

#include <qcoro/qcorotask.h>

// Whether the Internet is reachable, asked before every call to the service.
class NetworkManager {
public:
    // Sends a HEAD probe to every address of AppConfig::probeUrls at once, each
    // limited to timelimits::probe(). Yes as soon as one probe gets an HTTP
    // response of any status (the far side answered, so the way out works);
    // no when all failed or when there is nothing to probe. Writes "true" or
    // "false" to the console and, on no, shows the error alert
    // "No active internet connection found!".
    static QCoro::Task<bool> checkInternetConnection();
};
