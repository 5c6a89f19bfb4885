#pragma once

#include <QQuickImageProvider>

// The views' icons in one colour: "image://icons/RRGGBB/name" (or AARRGGBB) is
// assets/icons/name.svg drawn at the requested size with its shapes filled
// with that colour. Names are of lower-case letters, digits and dashes; any
// other id gives no image.
class IconImageProvider : public QQuickImageProvider {
public:
    IconImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
