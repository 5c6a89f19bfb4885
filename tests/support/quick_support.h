#pragma once

// Finding and using controls of the real views in an offscreen window.

#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

namespace quicksupport {

// Searches the visual tree: items made by a StackView or a Repeater are not
// QObject children of their view.
inline QQuickItem *findItem(QQuickItem *root, const char *name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == QLatin1String(name))
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// The view on top of the navigation stack.
inline QQuickItem *currentView(QQuickWindow *window)
{
    QQuickItem *stack = findItem(window->contentItem(), "navigationStack");
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

// A control of the view on top, once the stack has come to rest.
inline QQuickItem *control(QQuickWindow *window, const char *name)
{
    QQuickItem *stack = findItem(window->contentItem(), "navigationStack");
    if (!stack || stack->property("busy").toBool())
        return nullptr;
    QQuickItem *item = findItem(currentView(window), name);
    return item && item->isVisible() && item->width() > 0 ? item : nullptr;
}

inline void click(QQuickWindow *window, QQuickItem *item)
{
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
}

// Types text key by key, as a user would (QTest::keyClicks takes widgets only).
inline void typeText(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Collects every warning the views print; tests require none. Qt Test puts
// its own message handler in place when the run starts, after every test
// object is made, so collecting starts with start() — called by
// RootWindow::open() from initTestCase — and hands each message on to Qt
// Test's handler.
class WarningCollector {
public:
    static void start()
    {
        if (!s_started)
            s_previous = qInstallMessageHandler(&collect);
        s_started = true;
    }
    // Hands the messages back to whoever had them, if collecting is still in
    // place: once Qt Test has ended its run it has put the default handler
    // back, and its own must not return after it.
    static void stop()
    {
        if (!s_started)
            return;
        s_started = false;
        const QtMessageHandler current = qInstallMessageHandler(s_previous);
        if (current != &collect)
            qInstallMessageHandler(current);
    }
    static QStringList &warnings()
    {
        static QStringList list;
        return list;
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg && !message.startsWith(QLatin1String("QStandardPaths")))
            warnings() << message;
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline bool s_started = false;
};

} // namespace quicksupport
