#pragma once

#include "updater/hash_list.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class ProgressThrottle;

// Fetches the changed files of a build, all at once, into a folder (the
// staging area). A file counts only when its length and digest match its
// entry; the first file that fails ends the whole download, since an update
// is installed complete or not at all.
class UpdateDownloader : public QObject {
    Q_OBJECT

public:
    UpdateDownloader(QString baseUrl, QList<HashEntry> files, QString folder, QObject *parent = nullptr);
    ~UpdateDownloader() override;

    // Starts every transfer; finished() follows, at once when there is nothing to fetch.
    void start();
    qint64 receivedBytes() const { return m_received; }

signals:
    // Bytes received over all files, at most about 30 times a second.
    void progressed(qint64 receivedBytes);
    // failure is empty when every file arrived and matched, otherwise
    // "Failed to download file: " and the address of the first that did not.
    void finished(const QString &failure);

private:
    struct Transfer;
    void receive(Transfer &transfer);
    void complete(Transfer &transfer);
    void fail(const Transfer &transfer);
    void end(const QString &failure);

    QString m_baseUrl;
    QList<HashEntry> m_files;
    QString m_folder;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    ProgressThrottle *m_throttle;
    qint64 m_received = 0;
    qsizetype m_done = 0;
    bool m_ended = false;
};
