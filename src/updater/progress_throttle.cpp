/*
 * Calls the flush callback at once or arms a single-shot timer for the rest of the interval; both
 * ways end in fire(), which restarts the clock.
 */
#include "updater/progress_throttle.h"

ProgressThrottle::ProgressThrottle(std::function<void()> flush, std::chrono::milliseconds interval,
                                   QObject *parent)
    : QObject(parent), m_flush(std::move(flush)), m_interval(interval)
{
    m_pending.setSingleShot(true);
    connect(&m_pending, &QTimer::timeout, this, &ProgressThrottle::fire);
}

void ProgressThrottle::poke()
{
    if (m_pending.isActive())
        return;
    // With a 33 ms interval, a poke 10 ms after the last flush waits 23 ms.
    const auto elapsed = std::chrono::milliseconds(m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : 0);
    if (!m_sinceFlush.isValid() || elapsed >= m_interval)
        fire();
    else
        m_pending.start(m_interval - elapsed);
}

void ProgressThrottle::flushNow()
{
    if (m_pending.isActive())
        fire();
}

void ProgressThrottle::fire()
{
    m_pending.stop();
    m_sinceFlush.start();
    m_flush();
}
