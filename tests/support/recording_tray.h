#pragma once

// The tray as the user would see it; texts are translation keys in the
// tests (no language is loaded), which is what the assertions compare.

#include "platform/tray_icon.h"

namespace testsupport {

class RecordingTray : public TrayIcon {
public:
    TrayState state = TrayState::Disconnected;
    QString toolTip;
    TrayMenu menu;
    void setState(TrayState s) override { state = s; }
    void setToolTip(const QString &text) override { toolTip = text; }
    void setMenu(const TrayMenu &m) override { menu = m; }
};

} // namespace testsupport
