#pragma once

#include <QString>
#include <optional>

// The in-app updater's platform side: what the running program is and how a
// staged update gets installed. The updater relies on nothing else.
class UpdaterPlatform {
public:
    virtual ~UpdaterPlatform() = default;

    // The folder of the running executable, whose files the updater compares
    // and replaces; empty when it cannot be told (the update check then ends).
    virtual QString programFolder() const = 0;

    // "getCurrentVersion": the running build number as text, or nothing when
    // it is unknown (the check then ends without an offer).
    virtual std::optional<QString> getCurrentVersion() const = 0;

    // "restartApp": hands the program folder's "update" folder to the
    // installer, which waits for this process to end, moves the staged files
    // into place and starts the program again; then ends this program. False
    // when the installer could not be started: nothing changed and the
    // program keeps running.
    virtual bool restartApp() = 0;
};

// The desktop implementation: the executable's own folder, the build number
// this program was built with, and "lumaveil-update-helper" from the same
// folder as the installer.
class HelperUpdaterPlatform final : public UpdaterPlatform {
public:
    QString programFolder() const override;
    std::optional<QString> getCurrentVersion() const override;
    bool restartApp() override;

    // The installer's file name in the program folder.
    static QString helperName();
};
