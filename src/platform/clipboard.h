#pragma once

#include <QString>

// The system clipboard, as far as the client uses it: putting plain text on it.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Replaces the clipboard's content with text. Never fails visibly: a
    // platform that refuses leaves the clipboard as it was.
    virtual void setText(const QString &text) = 0;
};
