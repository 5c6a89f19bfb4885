/*
 * Replaces the session clipboard's content with text; needs a living QGuiApplication.
 */
#include "ui/desktop_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void DesktopClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}
