#pragma once

#include "platform/window_sizing.h"

#include <QPointer>
#include <QWindow>

// The window-size service over the application's top-level window.
class QuickWindowService final : public WindowSizeService {
public:
    explicit QuickWindowService(QWindow *window) : m_window(window) {}

    std::optional<QRectF> currentScreenFrame() const override;
    void setFrame(const QRectF &frame) override;
    void setMinimumSize(const QSizeF &size) override;
    void setTitle(const QString &title) override;

private:
    QPointer<QWindow> m_window;
};
