#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What every button of the screens is made on: a plain Qt Quick item that is
// pressed with the left mouse button or Space, takes the keyboard with Tab and
// tells a focus that came from the keyboard (which draws a focus frame) from
// one that came from a click. The views draw it themselves; nothing of Qt
// Quick Controls is loaded for it.
class PlainButton : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    // Held down by the mouse (still over it) or by Space.
    Q_PROPERTY(bool down READ isDown NOTIFY downChanged FINAL)
    Q_PROPERTY(bool hovered READ isHovered NOTIFY hoveredChanged FINAL)
    Q_PROPERTY(bool hoverEnabled READ hoverEnabled WRITE setHoverEnabled NOTIFY hoverEnabledChanged FINAL)
    // Has the keyboard, and got it from the keyboard (Tab, Backtab or a
    // shortcut).
    Q_PROPERTY(bool visualFocus READ hasVisualFocus NOTIFY visualFocusChanged FINAL)
    // Qt.StrongFocus (the default): reached with Tab and focused by a click;
    // Qt.TabFocus, Qt.ClickFocus or Qt.NoFocus as for any other control.
    Q_PROPERTY(Qt::FocusPolicy focusPolicy READ focusPolicy WRITE setFocusPolicy NOTIFY focusPolicyChanged FINAL)

public:
    explicit PlainButton(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool isDown() const { return m_down; }
    bool isHovered() const { return m_hovered; }
    bool hoverEnabled() const { return m_hoverEnabled; }
    void setHoverEnabled(bool enabled);
    bool hasVisualFocus() const { return m_visualFocus; }
    Qt::FocusPolicy focusPolicy() const { return m_focusPolicy; }
    void setFocusPolicy(Qt::FocusPolicy policy);

signals:
    void clicked();
    void textChanged();
    void downChanged();
    void hoveredChanged();
    void hoverEnabledChanged();
    void visualFocusChanged();
    void focusPolicyChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void setDown(bool down);
    void setHovered(bool hovered);
    void setVisualFocus(bool visualFocus);
    // Lets go of a press without a click.
    void cancel();

    QString m_text;
    Qt::FocusPolicy m_focusPolicy = Qt::StrongFocus;
    bool m_down = false;
    // Held by the mouse (true while dragged outside too) or by Space.
    bool m_mouseHeld = false;
    bool m_keyHeld = false;
    bool m_hovered = false;
    bool m_hoverEnabled = true;
    bool m_visualFocus = false;
};
