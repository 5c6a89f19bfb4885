#pragma once

#include "utils/screen.h"

// Stand-in until the welcome screen itself lands: start-up can route here and
// the view shows which screen was reached.
class WelcomeScreenDesktop : public Screen {
    Q_OBJECT

public:
    using Screen::Screen;
    QString viewPath() const override { return QStringLiteral("desktop/WelcomeScreenDesktopView.qml"); }
};
