#pragma once

#include <QString>
#include <functional>
#include <vector>

class MyApp;

// What the gallery's scene files share.
namespace gallery {

struct Scene {
    const char *name;
    std::function<void(MyApp &)> prepare;
    // Scenes draw without a service: the notices its absence raises are
    // cleared, except in the scenes that show a notice on purpose.
    bool showsAlert = false;
};

// Lets the event loop run for ms milliseconds.
void settle(int ms = 350);
// The signed-in account of the scenes, or none.
void signIn(bool signedIn);
// A loopback port that accepts and never answers: a connection attempt that
// goes there stays busy for the whole scene.
QString silentProbe();

// Split tunnelling, the language screen and the page viewer.
std::vector<Scene> pageScenes();

} // namespace gallery
