#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>

// How the tool writes: results on standard output, failures and progress on
// standard error. Progress is for people only: it is written when standard
// error is a terminal and never when it is piped or redirected.
namespace cli {

bool stdinIsTerminal();
bool stderrIsTerminal();
void out(const QString &text);
void err(const QString &text);
// A line of progress ("Connecting…"), on a terminal only.
void progress(const QString &text);
// One JSON object on one line.
void outJson(const boost::json::object &object);
// Rows as aligned columns: every column but the last padded to its widest
// cell, two spaces between columns.
QString columns(const QList<QStringList> &rows);
// Bytes for people: "512 B", "1.5 KiB", "3.2 MiB", "1.1 GiB".
QString byteCount(quint64 bytes);

} // namespace cli
