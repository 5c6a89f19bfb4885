/*
 * Passes a link to the system's handler only after canLaunch accepts it.
 */
#include "ui/desktop_url_launcher.h"

#include <QDesktopServices>

bool DesktopUrlLauncher::canLaunch(const QUrl &url) const
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    // A mailto link has no host; its address is the path.
    return scheme == u"mailto" && !url.path().isEmpty();
}

bool DesktopUrlLauncher::launch(const QUrl &url)
{
    return canLaunch(url) && QDesktopServices::openUrl(url);
}
