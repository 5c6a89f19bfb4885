#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Lets a view write one of the program's console lines.
class Console : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE void line(const QString &text) const;
};
