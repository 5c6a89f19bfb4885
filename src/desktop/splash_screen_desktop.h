#pragma once

#include "utils/screen.h"

// The first screen: the logo on the dark background while start-up runs.
class SplashScreenDesktop : public Screen {
    Q_OBJECT

public:
    using Screen::Screen;
    QString viewPath() const override { return QStringLiteral("desktop/SplashScreenDesktopView.qml"); }
};
