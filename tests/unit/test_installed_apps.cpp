// Finding the applications split tunnelling offers, over a temporary tree,
// and the list's own rules (search, initials, stored selection).

#include "split/installed_apps.h"
#include "desktop/split/split_tunneling_screen_desktop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using installedapps::AppEntry;

namespace {
// The folder must already exist, since QFile creates none. A short write counts as failure too,
// and the file is closed on return, so a scan that follows reads the full content.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QStringList names(const std::vector<AppEntry> &apps)
{
    QStringList out;
    for (const AppEntry &app : apps)
        out << app.displayName;
    return out;
}
} // namespace

// initTestCase fills the tree once and the other slots only read it. A bundle added there changes
// the lists expected by bundleScan and discoverMergesAndSorts, a desktop entry those of
// desktopEntries and discoverMergesAndSorts.
class TestInstalledApps : public QObject {
    Q_OBJECT

    QTemporaryDir tree;
    QString bundles() const { return tree.filePath("Applications"); }
    QString userEntries() const { return tree.filePath("home/applications"); }
    QString systemEntries() const { return tree.filePath("usr/applications"); }

private slots:
    void initTestCase()
    {
        QVERIFY(tree.isValid());
        QDir root(tree.path());
        // Each name tries one rule. "My.app.Tools.app" loses both ".app" parts and becomes
        // "My.Tools"; "Foo.APP" passes the suffix test but keeps its full name; " .app" would
        // leave a blank name and is not listed; "Folder" has no suffix.
        for (const char *dir : {"Foo.APP", "My.app.Tools.app", " .app", "beta.app", "Alpha.app", "alpha2.app",
                                "Folder", "target.app"})
            QVERIFY(root.mkpath(QStringLiteral("Applications/") + dir));
        // The suffix alone must not be enough for a plain file. unlistableFolderFails also passes
        // this file as a folder that cannot be listed.
        QVERIFY(writeFile(bundles() + "/file.app", "not a bundle"));
        QVERIFY(QFile::link(bundles() + "/target.app", bundles() + "/x.app"));

        QVERIFY(root.mkpath("home/applications") && root.mkpath("usr/applications"));
        // The last group has a Name of its own, so a reader that ignored groups would list "New
        // window" instead of "Editor".
        QVERIFY(writeFile(userEntries() + "/editor.desktop",
                          "# an editor\n[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\n"
                          "Exec=editor\n[Desktop Action new]\nName=New window\n"));
        QVERIFY(writeFile(userEntries() + "/hidden.desktop",
                          "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\n"));
        // On its own this entry would be listed as "Shown"; only the user's hidden.desktop keeps
        // it out.
        QVERIFY(writeFile(systemEntries() + "/hidden.desktop",
                          "[Desktop Entry]\nType=Application\nName=Shown\n"));
        QVERIFY(writeFile(systemEntries() + "/quiet.desktop",
                          "[Desktop Entry]\nType=Application\nName=Quiet\nNoDisplay=true\n"));
        QVERIFY(
            writeFile(systemEntries() + "/site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=x\n"));
        // The file holds \s, the desktop entry escape for a space, so the name reads "Web
        // Browser". Name stands before Type here, so the order of the keys must not matter.
        QVERIFY(writeFile(systemEntries() + "/browser.desktop",
                          "[Desktop Entry]\nName=Web\\sBrowser\nType=Application\n"));
        QVERIFY(writeFile(systemEntries() + "/editor.desktop",
                          "[Desktop Entry]\nType=Application\nName=Old editor\n"));
    }

    // One level, directories only (a link is not one), the suffix test
    // without case, the name with its case-sensitive removal, each path once
    // however often its folder is scanned.
    void bundleScan()
    {
        // A folder that does not exist is passed over and the scan still succeeds, unlike the file
        // in unlistableFolderFails.
        const auto scanned = installedapps::scanBundles({bundles(), tree.filePath("missing"), bundles()});
        QVERIFY(scanned.ok());
        std::vector<AppEntry> apps = scanned.value();
        // The order ignores case: by character code "Foo.APP" would come before "alpha2".
        installedapps::sortByName(apps);
        QCOMPARE(names(apps), (QStringList{"Alpha", "alpha2", "beta", "Foo.APP", "My.Tools", "target"}));
        QCOMPARE(apps.front().path, bundles() + "/Alpha.app");
    }

    // Without HOME the user's folder becomes "/Applications" as well, so the list names it twice.
    // scanBundles takes each path once, so no application shows double.
    void bundleFoldersWithoutHome()
    {
        const QByteArray home = qgetenv("HOME");
        qunsetenv("HOME");
        QCOMPARE(installedapps::bundleFolders(), (QStringList{"/Applications", "/Applications"}));
        qputenv("HOME", "/home/ada");
        QCOMPARE(installedapps::bundleFolders(), (QStringList{"/Applications", "/home/ada/Applications"}));
        qputenv("HOME", home);
    }

    // A folder that cannot be listed ends the scan with the reason.
    void unlistableFolderFails()
    {
        const auto scanned = installedapps::scanBundles({bundles() + "/file.app"});
        QVERIFY(!scanned.ok());
        QVERIFY(scanned.error().startsWith(bundles() + "/file.app: "));
        // discover passes the bundle error on, although the desktop entries could be read.
        QVERIFY(!installedapps::discover({bundles() + "/file.app"}, {userEntries()}, {}).ok());
    }

    void desktopEntries_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");
        // The user's entries shadow the system's of the same file name, a
        // hidden one included; NoDisplay and non-applications are left out.
        QTest::newRow("English") << "en_US" << QStringList{"Editor", "Web Browser"};
        // Name[de] answers for de_DE, so the country is not needed for a match. The browser has no
        // German name and keeps its plain one.
        QTest::newRow("German") << "de_DE" << QStringList{"Bearbeiter", "Web Browser"};
    }
    void desktopEntries()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        // The order of the folders is their precedence: the user's comes first.
        const std::vector<AppEntry> apps =
            installedapps::scanDesktopEntries({userEntries(), systemEntries()}, language);
        QCOMPARE(names(apps), expected);
        QCOMPARE(apps.front().path, userEntries() + "/editor.desktop");
    }

    // Both kinds in one list, sorted together.
    void discoverMergesAndSorts()
    {
        const auto apps =
            installedapps::discover({bundles()}, {userEntries(), systemEntries()}, QStringLiteral("en_US"));
        QVERIFY(apps.ok());
        QCOMPARE(names(apps.value()), (QStringList{"Alpha", "alpha2", "beta", "Editor", "Foo.APP", "My.Tools",
                                                   "target", "Web Browser"}));
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("plain") << "safari"
                               << "S";
        // The letter and its accent are two code units but one initial. The literal is split
        // because the c of "clair" would otherwise be read as a further digit of the hex escape.
        QTest::newRow("combining accent") << QString::fromUtf8("e\xCC\x81"
                                                               "clair")
                                          << QString::fromUtf8("E\xCC\x81");
        QTest::newRow("surrogate pair")
            << QString::fromUtf8("\xF0\x9D\x90\x80x") << QString::fromUtf8("\xF0\x9D\x90\x80");
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(installedapps::initialOf(name), initial);
    }

    // Only blanks count as no search, yet blanks around a word are not trimmed: " safari" is not
    // found in "Safari".
    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("shown");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks") << "   " << true;
        QTest::newRow("lower case") << "safari" << true;
        QTest::newRow("upper case") << "SAF" << true;
        QTest::newRow("leading blank") << " safari" << false;
        QTest::newRow("other") << "chrome" << false;
    }
    void search()
    {
        QFETCH(QString, search);
        QFETCH(bool, shown);
        QCOMPARE(SplitTunnelingScreenDesktop::matches(QStringLiteral("Safari"), search), shown);
    }

    void selectionRules()
    {
        // Entries are trimmed before they are compared, so "/a.app " repeats " /a.app". Blank ones
        // are dropped and the first of each path keeps its place.
        QCOMPARE(
            SplitTunnelingScreenDesktop::normalised({" /a.app", "", "  ", "/b.app", "/a.app ", "/b.app"}),
            (QStringList{"/a.app", "/b.app"}));
        // Only the first occurrence is removed, so a path stored twice is still selected after one
        // toggle. A path not in the list is appended at its end.
        QCOMPARE(SplitTunnelingScreenDesktop::toggled({"/a", "/b", "/a"}, "/a"), (QStringList{"/b", "/a"}));
        QCOMPARE(SplitTunnelingScreenDesktop::toggled({"/a"}, "/b"), (QStringList{"/a", "/b"}));
    }
};

QTEST_GUILESS_MAIN(TestInstalledApps)
#include "test_installed_apps.moc"
