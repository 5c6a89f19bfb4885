#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

// Passes a stream of progress pokes on at most once per interval: the first
// at once, later ones coalesced into one at the end of the interval. However
// many downloads report, the card redraws at a pace the eye can follow.
class ProgressThrottle : public QObject {
    Q_OBJECT

public:
    // About 30 updates a second.
    static constexpr std::chrono::milliseconds defaultInterval{33};

    ProgressThrottle(std::function<void()> flush, std::chrono::milliseconds interval = defaultInterval,
                     QObject *parent = nullptr);

    // Something changed; flush now or at the end of the running interval.
    void poke();
    // Flushes a pending change at once (the last one before an end).
    void flushNow();

private:
    void fire();

    std::function<void()> m_flush;
    std::chrono::milliseconds m_interval;
    QElapsedTimer m_sinceFlush;
    QTimer m_pending;
};
