#pragma once

#include <QObject>
#include <QPointer>

// Base of every screen controller: the state and actions of one screen. The
// navigator marks a screen unmounted the moment it leaves the stack; screen
// coroutines check stillShown() after every wait before they touch the screen.
class Screen : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool mounted READ isMounted NOTIFY mountedChanged)

public:
    using QObject::QObject;

    bool isMounted() const { return m_mounted; }
    // Called by the navigator only.
    void setMounted(bool mounted)
    {
        if (m_mounted == mounted)
            return;
        m_mounted = mounted;
        emit mountedChanged();
    }

    // The QML view that draws this screen, relative to the module root
    // (e.g. "desktop/startup/SplashScreenDesktopView.qml").
    Q_INVOKABLE virtual QString viewPath() const = 0;

    // Called by the screen's view when it is destroyed.
    Q_INVOKABLE void viewDestroyed() { emit viewGone(); }

signals:
    void mountedChanged();
    void viewGone();

private:
    bool m_mounted = false;
};

// True while the guarded screen exists and is on the navigation stack.
template <typename T> bool stillShown(const QPointer<T> &screen)
{
    return screen && screen->isMounted();
}
