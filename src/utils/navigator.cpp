/*
 * Moves screens from m_stack to m_retired, where they wait for their view to go. Each change
 * updates the stack and the mounted flags before it emits changed, so listeners see the new state,
 * and retires the removed screens only afterwards, while listeners can still reach them.
 */
#include "utils/navigator.h"

#include <utility>

Navigator::~Navigator()
{
    qDeleteAll(m_stack);
    qDeleteAll(m_retired);
}

void Navigator::adopt(Screen *screen)
{
    screen->setParent(this);
    connect(screen, &Screen::viewGone, this, [this, screen] { release(screen); });
}

void Navigator::push(Screen *screen)
{
    adopt(screen);
    m_stack.append(screen);
    screen->setMounted(true);
    emit changed(Operation::Push, screen);
}

void Navigator::replaceAll(Screen *screen)
{
    const QList<Screen *> old = std::exchange(m_stack, {});
    adopt(screen);
    m_stack.append(screen);
    for (Screen *s : old)
        s->setMounted(false);
    screen->setMounted(true);
    emit changed(Operation::ReplaceAll, screen);
    for (Screen *s : old)
        retire(s);
}

bool Navigator::back()
{
    if (m_stack.size() < 2)
        return false;
    Screen *top = m_stack.takeLast();
    top->setMounted(false);
    emit changed(Operation::Back, m_stack.last());
    retire(top);
    return true;
}

void Navigator::setViewHostAttached(bool attached)
{
    if (std::exchange(m_viewHost, attached) != attached)
        emit viewHostAttachedChanged();
}

void Navigator::retire(Screen *screen)
{
    if (m_viewHost)
        m_retired.append(screen);
    else
        screen->deleteLater();
}

void Navigator::release(Screen *screen)
{
    // Only retired screens match, so a viewGone from one still on the stack deletes nothing.
    for (qsizetype i = 0; i < m_retired.size(); ++i) {
        if (m_retired[i] == screen) {
            // Deferred because this can run inside a signal the screen itself is emitting.
            m_retired.takeAt(i)->deleteLater();
            return;
        }
    }
}
