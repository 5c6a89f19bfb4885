#pragma once

class Navigator;
class QQuickWindow;

// Development aid for the start-up and memory benchmarks, which run the client
// as a separate process and need to know from outside when a screen is on
// the display: with LUMAVEIL_REPORT_SCREENS set (and the development
// overrides built in), each screen the navigator shows prints
// "screen shown: ClassName" once the first frame that draws it has been
// swapped. Does nothing otherwise.
namespace shownscreenreport {

void install(QQuickWindow *window, Navigator &navigator);

} // namespace shownscreenreport
