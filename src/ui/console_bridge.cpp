/*
 * Hands a view's text straight to console::line, keeping no state.
 */
#include "ui/console_bridge.h"

#include "utils/console.h"

void Console::line(const QString &text) const { console::line(text); }
