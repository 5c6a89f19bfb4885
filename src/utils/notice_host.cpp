/*
 * Shows a notice and starts a single-shot timer that ends in dismiss().
 */
#include "utils/notice_host.h"

NoticeHost::NoticeHost(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(displayMs);
    connect(&m_timer, &QTimer::timeout, this, &NoticeHost::dismiss);
}

void NoticeHost::show(const Notice &notice)
{
    m_notice = notice;
    m_shown = true;
    ++m_serial;
    // Restarts a running countdown, so a replacement gets its full 4000 ms.
    m_timer.start();
    emit changed();
}

void NoticeHost::dismiss()
{
    if (!m_shown)
        return;
    m_timer.stop();
    m_shown = false;
    emit changed();
}
