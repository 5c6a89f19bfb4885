#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// The floating notice at the bottom of the window. It holds at most one
// notice; a new one replaces the shown one. The QML root draws it.
class NoticeHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString color READ color NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    // Increases with every notice, so that the view can animate a replacement.
    Q_PROPERTY(int serial READ serial NOTIFY changed)

public:
    static constexpr int displayMs = 4000;

    struct Notice {
        QString kind, title, message, color, icon;
    };

    explicit NoticeHost(QObject *parent = nullptr);

    void show(const Notice &notice);
    Q_INVOKABLE void dismiss();

    bool isShown() const { return m_shown; }
    QString kind() const { return m_notice.kind; }
    QString title() const { return m_notice.title; }
    QString message() const { return m_notice.message; }
    QString color() const { return m_notice.color; }
    QString icon() const { return m_notice.icon; }
    int serial() const { return m_serial; }

signals:
    void changed();

private:
    Notice m_notice;
    bool m_shown = false;
    int m_serial = 0;
    QTimer m_timer;
};
