#pragma once

#include "utils/screen.h"

#include <QList>
#include <QObject>

// The navigation stack of screen controllers. The navigator owns the screens on
// its stack; a screen that leaves the stack is unmounted at once and deleted
// once its view is gone (the QML root releases it), or right away when no view
// host is attached (headless use).
class Navigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *current READ currentObject NOTIFY changed)
    Q_PROPERTY(int depth READ depth NOTIFY changed)

public:
    enum class Operation { Push, ReplaceAll, Back };
    Q_ENUM(Operation)

    using QObject::QObject;
    ~Navigator() override;

    // Shows screen on top of the stack; the navigator takes ownership.
    void push(Screen *screen);
    // Replaces the whole stack with screen.
    void replaceAll(Screen *screen);
    // Removes the top screen unless it is the only one. True when it did.
    bool back();

    Screen *current() const { return m_stack.isEmpty() ? nullptr : m_stack.last(); }
    QObject *currentObject() const { return current(); }
    int depth() const { return int(m_stack.size()); }
    const QList<Screen *> &stack() const { return m_stack; }
    // The stack, bottom first, for a view host that comes after the first screens.
    Q_INVOKABLE QList<QObject *> screens() const { return {m_stack.cbegin(), m_stack.cend()}; }

    // A view host (the QML root) draws the stack and releases removed screens.
    Q_INVOKABLE void setViewHostAttached(bool attached);
    bool viewHostAttached() const { return m_viewHost; }
    void release(Screen *screen);

signals:
    // The stack changed by operation; screen is the one now on top.
    void changed(Navigator::Operation operation, QObject *screen);
    void viewHostAttachedChanged();

private:
    void adopt(Screen *screen);
    void retire(Screen *screen);

    QList<Screen *> m_stack;
    QList<Screen *> m_retired;
    bool m_viewHost = false;
};
