/*
 * Picks a window size from the screen's visible area and centres a frame of that size in it.
 */
#include "platform/window_sizing.h"

namespace windowsizing {

QSizeF sizeFor(const QSizeF &visible)
{
    const qreal w = visible.width();
    const qreal h = visible.height();
    if (w <= 1366 || h <= 768)
        return {1000, 680};
    if (w <= 1600 || h <= 900)
        return {1100, 720};
    // Both sides must be larger here, unlike the rows above: 2560 x 1080 fails on its height and
    // gets 1200 x 780.
    if (w > 1920 && h > 1080)
        return {1300, 800};
    return {1200, 780};
}

QRectF centred(const QRectF &visible, const QSizeF &size)
{
    return {visible.left() + (visible.width() - size.width()) / 2,
            visible.top() + (visible.height() - size.height()) / 2, size.width(), size.height()};
}

QRectF frameFor(const std::optional<QRectF> &visible)
{
    // A zero size matches the first row of the table, which gives 1000 x 680.
    if (!visible || visible->isEmpty())
        return {QPointF(0, 0), sizeFor({0, 0})};
    return centred(*visible, sizeFor(visible->size()));
}

} // namespace windowsizing
