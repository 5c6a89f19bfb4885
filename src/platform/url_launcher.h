#pragma once

#include <QUrl>

// Opens addresses with the system's default handler (the web browser for a
// web address).
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;

    // Whether some handler can open url. Cheap; opens nothing.
    virtual bool canLaunch(const QUrl &url) const = 0;
    // Opens url; false when no handler took it.
    virtual bool launch(const QUrl &url) = 0;
};
