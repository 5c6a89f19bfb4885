#pragma once

#include "utils/screen.h"

// Stand-in until the home screen itself lands: start-up can route here and
// the view shows which screen was reached.
class HomeScreenDesktop : public Screen {
    Q_OBJECT

public:
    using Screen::Screen;
    QString viewPath() const override { return QStringLiteral("desktop/HomeScreenDesktopView.qml"); }
};
