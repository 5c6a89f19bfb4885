#pragma once

#include "platform/tray_icon.h"

#include <QLibrary>
#include <memory>

class QGuiApplication;

// The Widgets tray (the X11 tray protocol through QSystemTrayIcon), loaded
// from its module only where the desktop has no StatusNotifierWatcher: until
// load() nothing of Qt Widgets is mapped. Outlives the application object it
// made (the module holds QApplication's code).
class WidgetsTrayLoader {
public:
    // Looks beside the program, then where it is installed.
    bool load();
    bool loaded() const { return m_library.isLoaded(); }
    QString problem() const { return m_problem; }

    // Before anything else of Qt: a QApplication, or null if not loaded.
    QGuiApplication *createApplication(int &argc, char **argv);
    // After createApplication(): whether an X11 tray host is there.
    bool trayAvailable();
    // The tray, as the client uses any tray (also a DesktopNotifier).
    std::unique_ptr<TrayIcon> createTray();

private:
    QLibrary m_library;
    QString m_problem;
};
