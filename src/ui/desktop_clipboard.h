#pragma once

#include "platform/clipboard.h"

// The clipboard of the desktop session (QGuiApplication's).
class DesktopClipboard final : public Clipboard {
public:
    void setText(const QString &text) override;
};
