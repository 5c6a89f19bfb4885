#pragma once

#include <QStringList>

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
// The window's content (the navigation stack, the notice, the update card:
// Qt Quick Controls) is made before this returns (Content::Now), or compiled
// on the engine's loader thread and made once it is ready
// (Content::BehindFirstFrame): the window alone draws the splash screen's
// first frame meanwhile, and the stack then shows the screens the navigator
// holds by then. Content that fails to load ends the event loop with 1.
enum class Content { Now, BehindFirstFrame };
QQuickWindow *loadRoot(QQmlApplicationEngine &engine, MyApp &root, Content content = Content::Now);

// Compiles the views at paths (relative to the module, as Screen::viewPath()
// gives them) on the engine's loader thread, so that showing one of them
// later only makes its objects. Once the first screen after the splash screen
// is on the stack, what was compiled for nothing is let go.
void preloadViews(QQmlEngine &engine, const QStringList &paths);

} // namespace appsetup
