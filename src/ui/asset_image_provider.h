#pragma once

#include <QQuickImageProvider>

// The pictures of assets/images as "image://assets/images/NAME.png", read by
// Qt's own PNG reader. Qt Quick reads a "qrc:" picture only after asking every
// image-format plug-in what it reads, which loads them all (JPEG, GIF, ICO,
// SVG); through here, none is loaded for a picture. Paths are relative, of
// lower-case letters, digits, dashes, dots and underscores, under "images/";
// any other id gives no image.
class AssetImageProvider : public QQuickImageProvider {
public:
    AssetImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
