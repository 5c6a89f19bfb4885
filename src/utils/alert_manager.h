#pragma once

#include <QString>

// The one way the program tells the user about an outcome or a failure: a
// floating notice of kind "error", "success", "warning" or "help" with a
// fixed English title and the caller's message. Callable from anywhere on the
// UI thread; never fails.
class AlertManager {
public:
    static void showAlert(const QString &kind, const QString &message);
};
