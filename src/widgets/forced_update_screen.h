#pragma once

#include "utils/screen.h"

#include <functional>

// The only screen left when the running version is too old: the current and
// required versions and a button that opens the update page, any number of
// times. There is no way back from it.
class ForcedUpdateScreen : public Screen {
    Q_OBJECT
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString requiredVersion READ requiredVersion CONSTANT)

public:
    ForcedUpdateScreen(QString currentVersion, QString requiredVersion, std::function<void()> onUpdate,
                       QObject *parent = nullptr)
        : Screen(parent), m_current(std::move(currentVersion)), m_required(std::move(requiredVersion)),
          m_onUpdate(std::move(onUpdate))
    {
    }

    QString viewPath() const override { return QStringLiteral("widgets/ForcedUpdateScreenView.qml"); }
    QString currentVersion() const { return m_current; }
    QString requiredVersion() const { return m_required; }

    Q_INVOKABLE void update()
    {
        if (m_onUpdate)
            m_onUpdate();
    }

private:
    QString m_current;
    QString m_required;
    std::function<void()> m_onUpdate;
};
