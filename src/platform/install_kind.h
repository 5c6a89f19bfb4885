#pragma once

#include <QString>

// Whether the client may update its own files. A program folder that the
// system's package manager or an administrator put in place (the Debian
// package's /usr/bin, any folder the user running the client does not own or
// cannot write) is updated by them: the in-app updater then downloads nothing
// and hashes nothing there.
namespace installkind {

// True when the folder is managed by the system: a build made for a package
// (LUMAVEIL_PACKAGE_MANAGED), a folder owned by another user than the one
// running the client (root's folder for a user, a user's folder for a client
// run as root), or one that user cannot write.
bool managedBySystem(const QString &programFolder);

} // namespace installkind
