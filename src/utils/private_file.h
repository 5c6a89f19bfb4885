#pragma once

#include <QByteArray>
#include <QString>

// Files that are the user's alone: written to a new file beside the path that
// has mode 0600 from the moment it exists (O_CREAT|O_EXCL|O_NOFOLLOW: no other
// user can open it between creation and a later chmod, and a link at its name
// is not followed), flushed to disk, then renamed onto the path. Whatever was
// at the path, a link included, is replaced rather than written through, and
// the path never holds a half-written file.
namespace privatefile {

// Why the file could not be written, or empty; nothing is left beside the
// path on failure. The folder must exist.
QString write(const QString &path, const QByteArray &bytes);

} // namespace privatefile
