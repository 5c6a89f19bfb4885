/*
 * Turns an image id into a bundled resource path, checks the id, and decodes the PNG; a refused id
 * or missing file gives a null image.
 */
#include "ui/asset_image_provider.h"

#include <QFile>
#include <QImageReader>

namespace {
bool validPath(QStringView path)
{
    // Refusing ".." keeps the path below images/; a name such as "images/a..png" is refused along
    // with it.
    if (!path.startsWith(u"images/") || !path.endsWith(u".png") || path.contains(u"..") || path.size() > 128)
        return false;
    for (const QChar c : path)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.' ||
              c == u'/'))
            return false;
    return true;
}
} // namespace

AssetImageProvider::AssetImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage AssetImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QString file = QStringLiteral(":/assets/") + id;
    if (!validPath(id) || !QFile::exists(file))
        return {};
    QImageReader reader(file, "png");
    // PNG and nothing else: no plug-in is asked whether it reads it.
    reader.setAutoDetectImageFormat(false);
    // Both sides must be given: a request of 64 by 0 is decoded at the file's own size.
    if (requestedSize.width() > 0 && requestedSize.height() > 0)
        reader.setScaledSize(requestedSize);
    QImage image = reader.read();
    if (size)
        *size = image.size();
    return image;
}
