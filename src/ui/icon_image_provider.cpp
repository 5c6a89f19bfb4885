/*
 * Splits an id into a colour and a name, reads the bundled SVG of that name at the requested size
 * and repaints its shapes in the colour. A bad id, a missing file and a failed read all give a
 * null image.
 */
#include "ui/icon_image_provider.h"

#include <QColor>
#include <QFile>
#include <QImageReader>
#include <QPainter>

namespace {
bool validName(QStringView name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return false;
    return true;
}
} // namespace

IconImageProvider::IconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // Without a slash this is -1, and the test below refuses the id.
    const qsizetype slash = id.indexOf(u'/');
    const QStringView hex = QStringView(id).left(slash);
    const QStringView name = QStringView(id).mid(slash + 1);
    const QColor color = QColor::fromString(QStringLiteral("#") + hex.toString());
    // The length is tested because QColor also accepts 3, 9 and 12 digits.
    if (slash <= 0 || (hex.size() != 6 && hex.size() != 8) || !color.isValid() || !validName(name))
        return {};

    const QString file = QStringLiteral(":/assets/icons/%1.svg").arg(name);
    if (!QFile::exists(file))
        return {};
    QImageReader reader(file);
    // Drawn at the size asked for, as a scalable image is.
    if (requestedSize.width() > 0 && requestedSize.height() > 0)
        reader.setScaledSize(requestedSize);
    else if (requestedSize.width() > 0 || requestedSize.height() > 0) {
        // With one side given, the other keeps the proportions: a 24 by 12 drawing asked for at
        // width 48 becomes 48 by 24.
        const QSize natural = reader.size();
        if (!natural.isEmpty())
            reader.setScaledSize(requestedSize.width() > 0
                                     ? QSize(requestedSize.width(),
                                             qRound(qreal(natural.height()) * requestedSize.width() / natural.width()))
                                     : QSize(qRound(qreal(natural.width()) * requestedSize.height() / natural.height()),
                                             requestedSize.height()));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (color.alpha() > 0) {
        QPainter painter(&image);
        // SourceIn keeps the drawing's alpha and takes the fill's colour, so smooth edges stay
        // smooth and the background stays clear.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    if (size)
        *size = image.size();
    return image;
}
