#pragma once

#include "platform/url_launcher.h"

// The system's default handlers through QDesktopServices; web and mail
// addresses only, so that a published link can never start a local program.
class DesktopUrlLauncher final : public UrlLauncher {
public:
    bool canLaunch(const QUrl &url) const override;
    bool launch(const QUrl &url) override;
};
