#pragma once

class MyApp;
class QQmlEngine;
class QQmlApplicationEngine;
class QQuickWindow;

// What the client, the gallery and the view tests share to bring the
// interface up the same way.
namespace appsetup {

// What has to be settled before the application object exists: the web
// engine, loaded later by the page viewer, shares the window's graphics
// context. Loads nothing itself.
void prepareApplication();

// Names, version, style, and the bundled fonts unless fonts is Later: the
// client's splash screen draws no text, so it loads them behind its first
// frame (loadFonts()).
enum class Fonts { Now, Later };
void configureApplication(Fonts fonts = Fonts::Now);
void loadFonts();

// Prepares engine (module import path, retranslation on language change) and
// loads the root window for root, hidden. Null when it failed to load.
QQuickWindow *loadRoot(QQmlApplicationEngine &engine, MyApp &root);

} // namespace appsetup
