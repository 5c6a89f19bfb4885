#pragma once

// What the client and the Widgets tray module (liblumaveil-widgets-tray.so)
// share. Plain C++ across the boundary, no QObject: each side has its own
// copy of TrayIcon's meta-object, so signals never cross it; choices come
// back through the callbacks instead.

#include "platform/tray_icon.h"

#include <functional>

class QGuiApplication;

namespace widgetstray {

struct Choices {
    std::function<void()> showWindow;
    std::function<void()> update;
    std::function<void()> connect;
    std::function<void(int)> favourite;
    std::function<void()> quit;
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual void setState(TrayState state) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setMenu(const TrayMenu &menu) = 0;
    virtual void notify(const QString &title, const QString &text) = 0;
};

// The module's entry points, resolved by these names.
// A QApplication: the Widgets tray needs one; made before anything else.
using CreateApplication = QGuiApplication *(*)(int &argc, char **argv);
// Whether the desktop has an X11 tray (after the application exists).
using TrayAvailable = bool (*)();
// A tray that reports the user's choices to choices.
using CreateTray = Tray *(*)(const Choices *choices);
inline constexpr const char *kCreateApplication = "lumaveil_widgets_create_application";
inline constexpr const char *kTrayAvailable = "lumaveil_widgets_tray_available";
inline constexpr const char *kCreateTray = "lumaveil_widgets_create_tray";

} // namespace widgetstray
