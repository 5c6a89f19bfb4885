#pragma once

#include "platform/window_sizing.h"

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <optional>

// The window-size service over the application's top-level window. Frames
// are outer frames, title bar and borders included: a window placed by its
// client area would sit off-centre by the height of its title bar.
class QuickWindowService final : public QObject, public WindowSizeService {
public:
    explicit QuickWindowService(QWindow *window);

    std::optional<QRectF> currentScreenFrame() const override;
    void setFrame(const QRectF &frame) override;
    void setMinimumSize(const QSizeF &size) override;
    void setTitle(const QString &title) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyFrame();

    QPointer<QWindow> m_window;
    // The frame asked for, until the window manager has shown its decorations
    // and the client area can be fitted into it.
    std::optional<QRect> m_pendingFrame;
};
