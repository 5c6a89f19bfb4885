#include "ui/quick_window_service.h"

#include <QScreen>

std::optional<QRectF> QuickWindowService::currentScreenFrame() const
{
    if (!m_window || !m_window->screen())
        return std::nullopt;
    return QRectF(m_window->screen()->availableGeometry());
}

void QuickWindowService::setFrame(const QRectF &frame)
{
    if (m_window)
        m_window->setGeometry(frame.toRect());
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
