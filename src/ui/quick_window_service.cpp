/*
 * Fits a window's client area into a requested outer frame in one or more passes: setFrame()
 * stores the frame and tries at once, and the event filter tries again on Expose while the frame
 * is still pending.
 */
#include "ui/quick_window_service.h"

#include <QEvent>
#include <QScreen>

QuickWindowService::QuickWindowService(QWindow *window) : m_window(window)
{
    if (m_window)
        m_window->installEventFilter(this);
}

std::optional<QRectF> QuickWindowService::currentScreenFrame() const
{
    if (!m_window || !m_window->screen())
        return std::nullopt;
    return QRectF(m_window->screen()->availableGeometry());
}

void QuickWindowService::setFrame(const QRectF &frame)
{
    m_pendingFrame = frame.toRect();
    applyFrame();
}

void QuickWindowService::applyFrame()
{
    if (!m_window || !m_pendingFrame)
        return;
    // Before the window is shown its decorations are unknown (no margins);
    // the frame is fitted again once they are.
    const QMargins margins = m_window->frameMargins();
    // With margins of 1 left, right and below and 30 above, an 800 x 600 frame leaves a 798 x 569
    // client area.
    m_window->resize(m_pendingFrame->size().shrunkBy(margins));
    m_window->setFramePosition(m_pendingFrame->topLeft());
    // Empty margins are taken as final only on an exposed window; before that they may still
    // change, so the frame stays pending.
    if (!margins.isNull() || m_window->isExposed())
        m_pendingFrame.reset();
}

bool QuickWindowService::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && m_pendingFrame && event->type() == QEvent::Expose)
        applyFrame();
    return QObject::eventFilter(watched, event);
}

void QuickWindowService::setMinimumSize(const QSizeF &size)
{
    if (m_window)
        m_window->setMinimumSize(size.toSize());
}

void QuickWindowService::setTitle(const QString &title)
{
    if (m_window)
        m_window->setTitle(title);
}
