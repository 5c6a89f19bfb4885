// The floor of `lumaveil status`: a QCoreApplication that exits at once,
// built in the same tree with the same flags. No Qt tool starts faster.
#include <QCoreApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
