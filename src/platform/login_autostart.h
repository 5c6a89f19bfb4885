#pragma once

#include <QString>
#include <optional>

// "Start at login": an XDG autostart entry, lumaveil-vpn.desktop in the
// user's autostart folder, that the desktop session runs when the user logs
// in. The entry starts this executable with --minimized, so the client comes
// up in the tray where there is one. The file is the setting: it is on
// exactly while the file is there.
class LoginAutostart {
public:
    static constexpr const char *kFileName = "lumaveil-vpn.desktop";
    static constexpr const char *kMinimizedOption = "--minimized";

    // folder: where the entry goes; executable: what it starts.
    LoginAutostart(QString folder, QString executable);

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart without it.
    static QString defaultFolder();

    QString filePath() const;
    bool isEnabled() const;
    // Writes the entry (replacing one there) or removes it; why not, for the
    // console, when that fails.
    std::optional<QString> setEnabled(bool enabled);

    // The entry's text.
    QByteArray entry() const;

private:
    QString m_folder;
    QString m_executable;
};
