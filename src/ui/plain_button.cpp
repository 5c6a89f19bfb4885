/*
 * Turns mouse, Space, hover and focus events into the state the views draw, and into clicks. The
 * two ways of holding the button are tracked apart, in m_mouseHeld and m_keyHeld, while m_down is
 * what is shown; releasing one falls back on the other. The setters emit only on a real change, so
 * the handlers call them without checking first. A click is emitted last, once the state is
 * settled.
 */
#include "ui/plain_button.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>

PlainButton::PlainButton(QQuickItem *parent)
    : QQuickItem(parent), m_hoverEnabled(QGuiApplication::styleHints()->useHoverEffects())
{
    setFlag(ItemIsFocusScope);
    setActiveFocusOnTab(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(m_hoverEnabled);
}

void PlainButton::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

void PlainButton::setHoverEnabled(bool enabled)
{
    if (m_hoverEnabled == enabled)
        return;
    m_hoverEnabled = enabled;
    setAcceptHoverEvents(enabled);
    // With hover events off, no leave event would come to clear it.
    if (!enabled)
        setHovered(false);
    emit hoverEnabledChanged();
}

void PlainButton::setFocusPolicy(Qt::FocusPolicy policy)
{
    if (m_focusPolicy == policy)
        return;
    m_focusPolicy = policy;
    setActiveFocusOnTab(policy & Qt::TabFocus);
    emit focusPolicyChanged();
}

void PlainButton::setDown(bool down)
{
    if (m_down == down)
        return;
    m_down = down;
    emit downChanged();
}

void PlainButton::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    emit hoveredChanged();
}

void PlainButton::setVisualFocus(bool visualFocus)
{
    if (m_visualFocus == visualFocus)
        return;
    m_visualFocus = visualFocus;
    emit visualFocusChanged();
}

void PlainButton::cancel()
{
    // Both holds end together, so a later release of either finds none and emits no click.
    m_mouseHeld = false;
    m_keyHeld = false;
    setDown(false);
}

void PlainButton::mousePressEvent(QMouseEvent *event)
{
    if (m_focusPolicy & Qt::ClickFocus)
        forceActiveFocus(Qt::MouseFocusReason);
    m_mouseHeld = true;
    setDown(true);
    event->accept();
}

void PlainButton::mouseMoveEvent(QMouseEvent *event)
{
    // Dragged out, the button comes up; dragged back, it goes down again, as the hold outlasts the
    // excursion.
    if (m_mouseHeld)
        setDown(contains(event->position()));
    event->accept();
}

void PlainButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before the hold is cleared; a release outside the item ends the press without a click.
    const bool click = m_mouseHeld && contains(event->position());
    m_mouseHeld = false;
    setDown(m_keyHeld);
    event->accept();
    if (click)
        emit clicked();
}

// The second press of a double click is no press: one click, as the first
// press and release gave.
void PlainButton::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }

void PlainButton::mouseUngrabEvent()
{
    // Without a mouse hold, losing the grab must not drop a press held by Space.
    if (m_mouseHeld)
        cancel();
}

void PlainButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        event->ignore();
        return;
    }
    if (!event->isAutoRepeat()) {
        m_keyHeld = true;
        setDown(true);
    }
    event->accept();
}

void PlainButton::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space) {
        event->ignore();
        return;
    }
    event->accept();
    // Auto-repeat sends releases while Space stays down; only the real one clicks, and only if its
    // press is still held here.
    if (event->isAutoRepeat() || !m_keyHeld)
        return;
    m_keyHeld = false;
    setDown(m_mouseHeld);
    emit clicked();
}

void PlainButton::hoverEnterEvent(QHoverEvent *event)
{
    setHovered(m_hoverEnabled);
    event->accept();
}

void PlainButton::hoverLeaveEvent(QHoverEvent *event)
{
    setHovered(false);
    event->accept();
}

void PlainButton::focusInEvent(QFocusEvent *event)
{
    QQuickItem::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Focus that returns with window activation has another reason, so it shows no frame.
    setVisualFocus(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                   reason == Qt::ShortcutFocusReason);
}

void PlainButton::focusOutEvent(QFocusEvent *event)
{
    QQuickItem::focusOutEvent(event);
    setVisualFocus(false);
    if (m_keyHeld) {
        // The release of Space will go elsewhere once focus is gone, so the hold ends here,
        // without a click.
        m_keyHeld = false;
        setDown(m_mouseHeld);
    }
}

void PlainButton::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // boolValue is the new state: a button disabled or hidden in mid-press must not stay down or
    // hovered.
    if ((change == ItemEnabledHasChanged || change == ItemVisibleHasChanged) && !value.boolValue) {
        cancel();
        setHovered(false);
    }
}
