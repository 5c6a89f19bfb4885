#pragma once

#include <QObject>
#include <QString>

// The application's lifecycle as the screens see it. The composition root
// feeds it from the windowing system (active, inactive, hidden, suspended)
// and announces Detached when the application is being closed, before the
// event loop ends; observers get stateChanged() on the UI thread.
class AppLifecycle : public QObject {
    Q_OBJECT

public:
    enum class State { Resumed, Inactive, Hidden, Paused, Detached };
    Q_ENUM(State)

    using QObject::QObject;

    State state() const { return m_state; }
    // Moves to state and tells the observers; a repeat of the current state
    // is not news.
    void setState(State state)
    {
        if (state == m_state)
            return;
        m_state = state;
        emit stateChanged(state);
    }

    // "resumed", "inactive", "hidden", "paused", "detached".
    static QString name(State state)
    {
        switch (state) {
        case State::Resumed:
            return QStringLiteral("resumed");
        case State::Inactive:
            return QStringLiteral("inactive");
        case State::Hidden:
            return QStringLiteral("hidden");
        case State::Paused:
            return QStringLiteral("paused");
        case State::Detached:
            return QStringLiteral("detached");
        }
        return {};
    }

signals:
    void stateChanged(AppLifecycle::State state);

private:
    State m_state = State::Resumed;
};
