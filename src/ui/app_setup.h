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

// Names, version, style, fonts.
void configureApplication();

// Prepares engine (module import path, retranslation on language change) and
// loads the root window for root, hidden. Null when it failed to load.
QQuickWindow *loadRoot(QQmlApplicationEngine &engine, MyApp &root);

} // namespace appsetup
