/*
 * Gives the C++ classes the names by which views can refer to them. Each struct is an empty
 * carrier for macros: QML_FOREIGN points the registration at the real class and QML_NAMED_ELEMENT
 * sets the name written in QML. All but SidebarDrawerDesktop are uncreatable, so their objects
 * come from C++ and a view only uses them; the quoted text is the error reported when a view tries
 * to make one. A new entry needs the full definition of its class, hence the includes.
 */
#pragma once

// QML registrations of the C++ types that live below the views. The types
// themselves stay free of Qt Quick; these foreign declarations make them known
// to the QML module.

#include "controllers/my_app.h"
#include "desktop/servers/change_server_screen_desktop.h"
#include "connection/connection_statistics.h"
#include "desktop/account/created_account_screen_desktop.h"
#include "desktop/account/delete_account_screen_desktop.h"
#include "desktop/home/home_screen_desktop.h"
#include "desktop/settings/language_screen_desktop.h"
#include "desktop/pages/page_viewer_screen_desktop.h"
#include "desktop/settings/settings_screen_desktop.h"
#include "desktop/sidebar/sidebar_drawer_desktop.h"
#include "desktop/startup/splash_screen_desktop.h"
#include "desktop/split/split_tunneling_screen_desktop.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "platform/localization.h"
#include "updater/updater_controller.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"
#include "utils/screen.h"

#include <QtQml/qqml.h>

// The object that loadRoot() hands to the window and its content as their "app" property.
struct ForeignMyApp {
    Q_GADGET
    QML_FOREIGN(MyApp)
    QML_NAMED_ELEMENT(MyApp)
    QML_UNCREATABLE("Created by main")
};

// The navigator in use is the one MyApp::navigator() returns; one made by a view would be a
// separate stack.
struct ForeignNavigator {
    Q_GADGET
    QML_FOREIGN(Navigator)
    QML_NAMED_ELEMENT(Navigator)
    QML_UNCREATABLE("Owned by the root")
};

struct ForeignNoticeHost {
    Q_GADGET
    QML_FOREIGN(NoticeHost)
    QML_NAMED_ELEMENT(NoticeHost)
    QML_UNCREATABLE("Owned by the root")
};

// The struct's own name does not reach QML: views write LocalizationService, not Localization.
struct ForeignLocalization {
    Q_GADGET
    QML_FOREIGN(LocalizationService)
    QML_NAMED_ELEMENT(LocalizationService)
    QML_UNCREATABLE("Created by main")
};

struct ForeignConnectionStatistics {
    Q_GADGET
    QML_FOREIGN(ConnectionStatistics)
    QML_NAMED_ELEMENT(ConnectionStatistics)
    QML_UNCREATABLE("Owned by the home screen")
};

// Being uncreatable, the entry needs no constructor, so even an abstract class can serve as the
// type of a property.
struct ForeignScreen {
    Q_GADGET
    QML_FOREIGN(Screen)
    QML_NAMED_ELEMENT(Screen)
    QML_UNCREATABLE("Abstract")
};

struct ForeignSplashScreenDesktop {
    Q_GADGET
    QML_FOREIGN(SplashScreenDesktop)
    QML_NAMED_ELEMENT(SplashScreenDesktop)
    QML_UNCREATABLE("Created by the navigator")
};

// Without QML_UNCREATABLE, QML would need a default constructor to make the screen itself.
struct ForeignWelcomeScreenDesktop {
    Q_GADGET
    QML_FOREIGN(WelcomeScreenDesktop)
    QML_NAMED_ELEMENT(WelcomeScreenDesktop)
    QML_UNCREATABLE("Created by the navigator")
};

struct ForeignCreatedAccountScreenDesktop {
    Q_GADGET
    QML_FOREIGN(CreatedAccountScreenDesktop)
    QML_NAMED_ELEMENT(CreatedAccountScreenDesktop)
    QML_UNCREATABLE("Created by the navigator")
};

struct ForeignDeleteAccountScreenDesktop {
    Q_GADGET
    QML_FOREIGN(DeleteAccountScreenDesktop)
    QML_NAMED_ELEMENT(DeleteAccountScreenDesktop)
    QML_UNCREATABLE("Created by the navigator")
};

struct ForeignSplitTunnelingScreenDesktop {
    Q_GADGET
    QML_FOREIGN(SplitTunnelingScreenDesktop)
    QML_NAMED_ELEMENT(SplitTunnelingScreenDesktop)
    QML_UNCREATABLE("Created by the navigator")
};

struct ForeignLanguageScreenDesktop {
    Q_GADGET
    QML_FOREIGN(LanguageScreenDesktop)
    QML_NAMED_ELEMENT(LanguageScreenDesktop)
    QML_UNCREATABLE("Created by the navigator")
};

struct ForeignSettingsScreenDesktop {
    Q_GADGET
    QML_FOREIGN(SettingsScreenDesktop)
    QML_NAMED_ELEMENT(SettingsScreenDesktop)
    QML_UNCREATABLE("Created by the navigator")
};

struct ForeignPageViewerScreenDesktop {
    Q_GADGET
    QML_FOREIGN(PageViewerScreenDesktop)
    QML_NAMED_ELEMENT(PageViewerScreenDesktop)
    QML_UNCREATABLE("Created by the navigator")
};

// Each welcome or home view creates the panel it shows; it lives as long as
// that view.
struct ForeignSidebarDrawerDesktop {
    // No QML_UNCREATABLE here: views write SidebarDrawerDesktop {} themselves, so the class has to
    // stay default-constructible.
    Q_GADGET
    QML_FOREIGN(SidebarDrawerDesktop)
    QML_NAMED_ELEMENT(SidebarDrawerDesktop)
};

struct ForeignHomeScreenDesktop {
    Q_GADGET
    QML_FOREIGN(HomeScreenDesktop)
    QML_NAMED_ELEMENT(HomeScreenDesktop)
    QML_UNCREATABLE("Created by the navigator")
};

struct ForeignChangeServerScreenDesktop {
    Q_GADGET
    QML_FOREIGN(ChangeServerScreenDesktop)
    QML_NAMED_ELEMENT(ChangeServerScreenDesktop)
    QML_UNCREATABLE("Created by the navigator")
};

// No include above is named after this class; its definition arrives through another header, so
// removing an include that looks unrelated can break this entry.
struct ForeignServerListModel {
    Q_GADGET
    QML_FOREIGN(ServerListModel)
    QML_NAMED_ELEMENT(ServerListModel)
    QML_UNCREATABLE("Owned by the server selection screen")
};

struct ForeignUpdaterController {
    Q_GADGET
    QML_FOREIGN(UpdaterController)
    QML_NAMED_ELEMENT(UpdaterController)
    QML_UNCREATABLE("Created by the root")
};
