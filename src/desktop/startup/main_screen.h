#pragma once

class Screen;

// "Back to the main screen": the secondary screens leave by replacing the
// whole navigation stack with the home screen while this device is signed in
// (a device token of at least 2 characters), and with the welcome screen
// otherwise.
namespace mainscreen {

// A new screen of the right kind for the current sign-in.
Screen *create();
// Replaces the navigation stack with it.
void show();

} // namespace mainscreen
