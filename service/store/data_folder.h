#pragma once

#include <QString>

// Lays out a new data folder: app information, the update host's files and
// an empty builds folder. Files already there are left as they are, so that
// edits survive restarts.
bool prepareDataFolder(const QString &dataDir, QString *error);
