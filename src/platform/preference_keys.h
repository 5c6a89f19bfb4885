#pragma once

#include <array>
#include <string_view>

// Every key the client stores, with its type and whether it is a secret.
// Secrets go to the operating system's secret store; everything else to the
// settings file. No other key is ever written.
enum class PrefType { Text, Flag, TextList };

struct PrefKey {
    std::string_view name;
    PrefType type;
    bool secret = false;
};

namespace prefkeys {
inline constexpr PrefKey deviceToken{"device_token", PrefType::Text, true};
inline constexpr PrefKey accountNumber{"account_number", PrefType::Text, true};
inline constexpr PrefKey showAccountNumber{"show_account_number", PrefType::Flag};
inline constexpr PrefKey selectedLocale{"selected_locale", PrefType::Text};
inline constexpr PrefKey locale{"locale", PrefType::Text};

inline constexpr PrefKey privacyPolicyActive{"privacy_policy_is_active_app", PrefType::Flag};
inline constexpr PrefKey termsOfServiceActive{"terms_of_service_is_active_app", PrefType::Flag};
inline constexpr PrefKey cookiePolicyActive{"cookie_policy_is_active_app", PrefType::Flag};
inline constexpr PrefKey billingPolicyActive{"billing_policy_is_active_app", PrefType::Flag};
inline constexpr PrefKey acceptableUsePolicyActive{"acceptable_use_policy_is_active_app", PrefType::Flag};
inline constexpr PrefKey disclaimerActive{"disclaimer_is_active_app", PrefType::Flag};
inline constexpr PrefKey refundPolicyActive{"refund_policy_is_active_app", PrefType::Flag};

inline constexpr PrefKey androidLink{"android_link", PrefType::Text};
inline constexpr PrefKey iosLink{"ios_link", PrefType::Text};
inline constexpr PrefKey windowsLink{"windows_link", PrefType::Text};
inline constexpr PrefKey macosLink{"macos_link", PrefType::Text};

inline constexpr PrefKey updateLatestVersion{"update_latest_version", PrefType::Text};
inline constexpr PrefKey updateMinSupportedVersion{"update_min_supported_version", PrefType::Text};
inline constexpr PrefKey updateForce{"update_force", PrefType::Flag};
inline constexpr PrefKey updateDownloadUrl{"update_download_url", PrefType::Text};

inline constexpr PrefKey splitTunnelingEnabled{"split_tunneling_enabled", PrefType::Flag};
inline constexpr PrefKey splitTunnelingApps{"split_tunneling_apps", PrefType::TextList};

// Server selection's shortcuts: one JSON object per entry (see saved_servers.h),
// favourites in the order they were starred, recents newest first.
inline constexpr PrefKey favouriteServers{"favourite_servers", PrefType::TextList};
inline constexpr PrefKey recentServers{"recent_servers", PrefType::TextList};

// The settings screen's start-up switches. The autostart entry is what starts
// the client at login; the flag records the choice beside it.
inline constexpr PrefKey connectOnStart{"connect_on_start", PrefType::Flag};
inline constexpr PrefKey startAtLogin{"start_at_login", PrefType::Flag};
// When this device was last signed in or out, by whichever process: the mark
// another running process watches for (the secrets themselves may live
// where no file changes).
inline constexpr PrefKey signInMark{"sign_in_changed_at", PrefType::Text};

inline constexpr std::array all{
    deviceToken,         accountNumber,         showAccountNumber,  selectedLocale,
    locale,              privacyPolicyActive,   termsOfServiceActive, cookiePolicyActive,
    billingPolicyActive, acceptableUsePolicyActive, disclaimerActive, refundPolicyActive,
    androidLink,         iosLink,               windowsLink,        macosLink,
    updateLatestVersion, updateMinSupportedVersion, updateForce,    updateDownloadUrl,
    splitTunnelingEnabled, splitTunnelingApps,  favouriteServers,   recentServers,
    connectOnStart,      startAtLogin,          signInMark,
};

// The seven page switches, in the order the start-up caches them.
inline constexpr std::array pageFlags{privacyPolicyActive, termsOfServiceActive, cookiePolicyActive,
                                      billingPolicyActive, acceptableUsePolicyActive, disclaimerActive,
                                      refundPolicyActive};
} // namespace prefkeys
