// The module's side of widgets_tray_module.h: the Widgets tray (SystemTray)
// behind the plain interface.

#include "shell/system_tray.h"
#include "shell/widgets_tray_module.h"

#include <QApplication>

namespace {

// Joins a SystemTray to the caller's callbacks: calls go straight down to m_tray, and its signals
// invoke the functions in m_choices. These are called without a check, so the caller must fill in
// all five.
class ModuleTray : public widgetstray::Tray {
public:
    explicit ModuleTray(const widgetstray::Choices &choices) : m_choices(choices)
    {
        QObject::connect(&m_tray, &TrayIcon::showWindowChosen, [this] { m_choices.showWindow(); });
        QObject::connect(&m_tray, &TrayIcon::updateChosen, [this] { m_choices.update(); });
        QObject::connect(&m_tray, &TrayIcon::connectChosen, [this] { m_choices.connect(); });
        QObject::connect(&m_tray, &TrayIcon::favouriteChosen, [this](int i) { m_choices.favourite(i); });
        QObject::connect(&m_tray, &TrayIcon::quitChosen, [this] { m_choices.quit(); });
    }
    void setState(TrayState state) override { m_tray.setState(state); }
    void setToolTip(const QString &text) override { m_tray.setToolTip(text); }
    void setMenu(const TrayMenu &menu) override { m_tray.setMenu(menu); }
    void notify(const QString &title, const QString &text) override { m_tray.notify(title, text); }

private:
    // A copy, so the caller's struct may go once the constructor returns. Declared before m_tray
    // and thus destroyed after it, it outlives the connections that use it.
    widgetstray::Choices m_choices;
    SystemTray m_tray;
};

} // namespace

extern "C" {

// The caller owns the result. C linkage keeps the name unmangled, so it can be looked up as a
// plain string.
Q_DECL_EXPORT QGuiApplication *lumaveil_widgets_create_application(int &argc, char **argv)
{
    return new QApplication(argc, argv);
}

Q_DECL_EXPORT bool lumaveil_widgets_tray_available()
{
    return SystemTray::available();
}

// The caller owns this tray too, and choices must not be null.
Q_DECL_EXPORT widgetstray::Tray *lumaveil_widgets_create_tray(const widgetstray::Choices *choices)
{
    return new ModuleTray(*choices);
}

} // extern "C"
