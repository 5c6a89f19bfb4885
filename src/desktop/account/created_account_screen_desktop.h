#pragma once

#include "utils/screen.h"

// Shown once, right after a registration: the new account number, which is
// all it takes to sign in, with a copy button, and the way on to the home
// screen. The registration has already stored the number and the token.
class CreatedAccountScreenDesktop : public Screen {
    Q_OBJECT
    // Read afresh on every rebuild; this screen keeps no state of its own.
    Q_PROPERTY(QString accountNumber READ accountNumber CONSTANT)
    Q_PROPERTY(QString deviceName READ deviceName CONSTANT)

public:
    using Screen::Screen;
    QString viewPath() const override
    {
        return QStringLiteral("desktop/account/CreatedAccountScreenDesktopView.qml");
    }

    QString accountNumber() const;
    QString deviceName() const;

    // Puts the number on the clipboard exactly as stored and says so.
    Q_INVOKABLE void copyAccountNumber();
    Q_INVOKABLE void continueToHome();
    // Home while signed in, otherwise the welcome screen.
    Q_INVOKABLE void back();
};
