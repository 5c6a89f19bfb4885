#pragma once

#include <QString>

// Process-wide variables shared by every screen. They live in memory only;
// texts start empty (empty means "not set") and are never null. Screens read
// and assign them directly; nothing here notifies, so a screen that shows a
// global refreshes its own view after changing it.
struct AppGlobals {
    // Download links published by the service (cached across starts).
    static inline QString androidLink;
    static inline QString iosLink;
    static inline QString windowsLink;
    static inline QString macosLink;

    // Language reported to the service in the "activeLang" header.
    static inline QString activeLang;

    // The signed-in account and this device.
    static inline QString accountNumber;
    static inline QString deviceToken;
    static inline QString thisDeviceName;
    // Whether the sidebar shows the account number in clear. Hidden until the
    // user asks for it.
    static inline bool showAccountNumber = false;

    // Platform key of this build as the service knows it.
    static inline QString platformName;

    // The chosen server; an empty token means none chosen yet.
    static inline QString selectedServerFlag;
    static inline QString selectedServerLocation;
    static inline QString selectedServerCountryCode;
    static inline QString selectedServerCode;
    static inline QString selectedServerToken;
    static inline QString previousServerToken;

    // Which policy pages are offered. Off until the service says otherwise,
    // so that no link leads to a page that may not exist.
    static inline bool privacyPolicyActive = false;
    static inline bool termsOfServiceActive = false;
    static inline bool cookiePolicyActive = false;
    static inline bool billingPolicyActive = false;
    static inline bool acceptableUsePolicyActive = false;
    static inline bool disclaimerActive = false;
    static inline bool refundPolicyActive = false;

    // Back to the values of a fresh process (tests).
    static void reset();
};
