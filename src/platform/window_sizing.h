#pragma once

#include "constants/product.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

// The window-size service: where the window lies and what it should be. The
// values are in the service's own units (device-independent pixels here).
class WindowSizeService {
public:
    virtual ~WindowSizeService() = default;

    // The visible frame (screen without task bars) of the screen the window
    // currently lies on; nothing when no screen is reported.
    virtual std::optional<QRectF> currentScreenFrame() const = 0;
    // Requests a window frame; not awaited, the window follows when it can.
    virtual void setFrame(const QRectF &frame) = 0;
    virtual void setMinimumSize(const QSizeF &size) = 0;
    virtual void setTitle(const QString &title) = 0;
};

namespace windowsizing {

inline constexpr QSizeF minimumSize{950, 650};
inline constexpr const char *title = productName;

// The window size for a visible frame of width x height, by the first
// matching row of the size table.
QSizeF sizeFor(const QSizeF &visible);
// The frame of the given size centred in the visible frame, without rounding.
QRectF centred(const QRectF &visible, const QSizeF &size);
// What to ask for: centred by the table when a screen is reported; with no
// screen, the smallest size at the origin (the window manager places it).
QRectF frameFor(const std::optional<QRectF> &visible);

} // namespace windowsizing
