#pragma once

#include "split/installed_apps.h"
#include "utils/screen.h"

#include <QCoroTask>
#include <QStringList>
#include <QVariantList>
#include <vector>

// Split tunnelling: the switch and the applications it covers, both stored
// at once (the home screen reads them for its next connection). The list
// shows the applications found on this machine, filtered by the search text.
// Pushed over the home screen; the title bar's back arrow pops it again.
class SplitTunnelingScreenDesktop : public Screen {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    // The rows to show: {path, name, initial, chosen}, filtered and sorted.
    Q_PROPERTY(QVariantList apps READ appRows NOTIFY changed)
    // The tunnel service moves chosen apps into the VPN only once it sees
    // them start: the screen says their first packets may leave outside it.
    Q_PROPERTY(bool movedWhenSeen READ movedWhenSeen NOTIFY changed)

public:
    // Where the scan looks; the running client uses the defaults.
    struct Folders {
        QStringList bundles = installedapps::bundleFolders();
        QStringList desktopEntries = installedapps::desktopEntryFolders();
    };

    explicit SplitTunnelingScreenDesktop(QObject *parent = nullptr)
        : SplitTunnelingScreenDesktop(Folders{}, parent)
    {
    }
    explicit SplitTunnelingScreenDesktop(Folders folders, QObject *parent = nullptr);
    QString viewPath() const override
    {
        return QStringLiteral("desktop/split/SplitTunnelingScreenDesktopView.qml");
    }

    bool isEnabled() const { return m_enabled; }
    bool isLoading() const { return m_loading; }
    bool movedWhenSeen() const;
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    const QStringList &chosenPaths() const { return m_chosenPaths; }
    const std::vector<installedapps::AppEntry> &installedApps() const { return m_installedApps; }
    // The installed applications the search text lets through.
    std::vector<installedapps::AppEntry> filteredApps() const;
    QVariantList appRows() const;

    // The switch: stored first, shown after.
    Q_INVOKABLE void setEnabled(bool value) { storeEnabled(value); }
    // Adds the application to the chosen ones, or takes it out.
    Q_INVOKABLE void toggleApp(const QString &path) { saveApps(toggled(m_chosenPaths, path)); }
    Q_INVOKABLE void back();
    // "Open": starts a chosen application inside the tunnel (see
    // openintunnel::open); a failure is an alert and a console line.
    Q_INVOKABLE void openApp(const QString &path) { openInTunnel(path); }
    QCoro::Task<> openInTunnel(QString path);

    QCoro::Task<> loadSettings();
    QCoro::Task<> loadInstalledApps();
    QCoro::Task<> storeEnabled(bool value);
    QCoro::Task<> saveApps(QStringList paths);

    // Which applications a search shows: all for a blank search, else those
    // whose lower-cased name contains the lower-cased search as typed.
    static bool matches(const QString &displayName, const QString &search);
    // Trimmed, without empty entries, each value once, in order.
    static QStringList normalised(const QStringList &paths);
    // path taken out (its first occurrence) when present, else appended.
    static QStringList toggled(QStringList paths, const QString &path);

signals:
    void changed();
    // A scan has ended, whatever its outcome (tests wait for it).
    void scanEnded();

private:
    Folders m_folders;
    bool m_enabled = false;
    QStringList m_chosenPaths;
    std::vector<installedapps::AppEntry> m_installedApps;
    bool m_loading = false;
    QString m_searchText;
    bool m_opened = false;
};
