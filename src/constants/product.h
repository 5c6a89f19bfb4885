#pragma once

// The product's name, as the window title, notifications and the tray show
// it; never translated.
inline constexpr char productName[] = "Lumaveil VPN";
