#pragma once

#include "utils/screen.h"

// Stand-in for a sidebar destination that has not landed yet (the language
// screen, split tunnelling, the page viewer): its title, the address it
// would show, and a way back to the screen it was opened from.
class StandInScreenDesktop : public Screen {
    Q_OBJECT
    // A translation key, or a fixed text when it has no translation.
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString address READ address CONSTANT)

public:
    explicit StandInScreenDesktop(QString title, QString address = {}, QObject *parent = nullptr)
        : Screen(parent), m_title(std::move(title)), m_address(std::move(address))
    {
    }
    QString viewPath() const override { return QStringLiteral("desktop/StandInScreenDesktopView.qml"); }

    QString title() const { return m_title; }
    QString address() const { return m_address; }

    Q_INVOKABLE void back();

private:
    QString m_title;
    QString m_address;
};
