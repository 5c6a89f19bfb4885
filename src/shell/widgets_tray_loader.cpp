/*
 * Finds the Widgets tray module at run time and wraps the tray it makes in the client's TrayIcon
 * interface. load() comes first; createApplication(), trayAvailable() and createTray() then each
 * look up one function in the library and give null or false if it isn't found. In LoadedTray,
 * state, texts and menu pass down to the module, and choices come back through callbacks that emit
 * signals.
 */
#include "shell/widgets_tray_loader.h"

#include "shell/widgets_tray_module.h"

#include <QFileInfo>
#include <QGuiApplication>

namespace {

// Forwards to the module's tray; its choices come back as this side's signals.
class LoadedTray : public TrayIcon, public DesktopNotifier {
public:
    explicit LoadedTray(widgetstray::CreateTray create)
    {
        // The callbacks capture this, so the object must keep its address. The struct itself can
        // be a local, because the module's tray copies it.
        widgetstray::Choices choices;
        choices.showWindow = [this] { emit showWindowChosen(); };
        choices.update = [this] { emit updateChosen(); };
        choices.connect = [this] { emit connectChosen(); };
        choices.favourite = [this](int i) { emit favouriteChosen(i); };
        choices.quit = [this] { emit quitChosen(); };
        m_tray.reset(create(&choices));
    }
    void setState(TrayState state) override { m_tray->setState(state); }
    void setToolTip(const QString &text) override { m_tray->setToolTip(text); }
    void setMenu(const TrayMenu &menu) override { m_tray->setMenu(menu); }
    void notify(const QString &title, const QString &text) override { m_tray->notify(title, text); }

private:
    // Destroyed before the TrayIcon base, so the callbacks end before the signals they emit.
    std::unique_ptr<widgetstray::Tray> m_tray;
};

} // namespace

bool WidgetsTrayLoader::load()
{
    if (m_library.isLoaded())
        return true;
    // Before the application object: the program's folder from the kernel.
    const QString folder = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    const QString name = QStringLiteral("liblumaveil-widgets-tray.so");
    // The first candidate that loads wins. One that exists but fails leaves its error in
    // m_problem, and the next is tried.
    for (const QString &candidate :
         {folder + QLatin1Char('/') + name,
          folder + QLatin1Char('/') + QLatin1String(LUMAVEIL_WIDGETS_TRAY_INSTALLED) + QLatin1Char('/') + name}) {
        if (!QFileInfo::exists(candidate))
            continue;
        m_library.setFileName(candidate);
        if (m_library.load())
            return true;
        m_problem = m_library.errorString();
    }
    // A real load error is kept in preference to this general text.
    if (m_problem.isEmpty())
        m_problem = QStringLiteral("no %1 beside the program").arg(name);
    return false;
}

// argc stays a reference all the way, since QApplication goes on using it and argv while it lives.
QGuiApplication *WidgetsTrayLoader::createApplication(int &argc, char **argv)
{
    const auto create = reinterpret_cast<widgetstray::CreateApplication>(
        m_library.resolve(widgetstray::kCreateApplication));
    return create ? create(argc, argv) : nullptr;
}

bool WidgetsTrayLoader::trayAvailable()
{
    const auto available =
        reinterpret_cast<widgetstray::TrayAvailable>(m_library.resolve(widgetstray::kTrayAvailable));
    return available && available();
}

std::unique_ptr<TrayIcon> WidgetsTrayLoader::createTray()
{
    const auto create = reinterpret_cast<widgetstray::CreateTray>(m_library.resolve(widgetstray::kCreateTray));
    if (!create)
        return nullptr;
    return std::make_unique<LoadedTray>(create);
}
