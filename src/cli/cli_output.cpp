/*
 * Prints the tool's text as UTF-8 and shapes tables and sizes for reading. Lines, progress and
 * JSON all pass through write(), which flushes each time, so text sent to the two streams appears
 * in the order it was issued.
 */
#include "cli/cli_output.h"

#include <boost/json/serialize.hpp>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {
void write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void out(const QString &text) { write(stdout, text.endsWith(u'\n') ? text : text + u'\n'); }
void err(const QString &text) { write(stderr, text.endsWith(u'\n') ? text : text + u'\n'); }

void progress(const QString &text)
{
    if (stderrIsTerminal())
        err(text);
}

void outJson(const boost::json::object &object)
{
    write(stdout, QString::fromStdString(boost::json::serialize(object)) + u'\n');
}

QString columns(const QList<QStringList> &rows)
{
    QList<qsizetype> widths;
    // The last cell of a row is left out, so a long one widens nothing. Since i rises by one from
    // 0, a single append is enough to make widths[i] valid.
    for (const QStringList &row : rows)
        for (qsizetype i = 0; i + 1 < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    QString text;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        text += line.trimmed() + u'\n';
    }
    return text;
}

QString byteCount(quint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    const char *units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // The bound on unit keeps the index inside units: 1024 TiB and more stay in TiB. 3145728 bytes
    // start as 3072, take one pass and read "3.0 MiB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

} // namespace cli
