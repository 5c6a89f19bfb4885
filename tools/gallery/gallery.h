#pragma once

#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class MyApp;
class QQuickWindow;
class TunnelPlugin;

// The gallery's scenes (the client's screens in fixed states) and the stage
// they are shown on; the gallery renders them, the view tests walk them.
namespace gallery {

struct Scene {
    const char *name;
    std::function<void(MyApp &)> prepare;
    // Scenes draw without a service: the notices its absence raises are
    // cleared, except in the scenes that show a notice on purpose.
    bool showsAlert = false;
};

// Every scene, in the order they are best shown in.
std::vector<Scene> scenes();

// Before the application object exists: offscreen software rendering unless
// asked otherwise, and every address on loopback.
void prepareProcess();

// The real root window over preferences of its own, with the scenes' tunnel
// and the web views installed; shown, in the language tag, at size.
class Stage {
public:
    Stage(const QString &tag, QSize size);
    ~Stage();
    // Null when the window did not load.
    QQuickWindow *window() const;
    MyApp &root() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// Lets the event loop run for ms milliseconds.
void settle(int ms = 350);
// The signed-in account of the scenes, or none.
void signIn(bool signedIn);
// A loopback port that accepts and never answers: a connection attempt that
// goes there stays busy for the whole scene.
QString silentProbe();

// What the stage is made of; for the scene files.
TunnelPlugin &tunnel();
void setWindow(QQuickWindow *window);
// Split tunnelling, the language screen and the page viewer.
std::vector<Scene> pageScenes();

} // namespace gallery
