// Split tunnelling's socket marking as the service keeps it: which (device,
// inode) pairs the chosen paths give (links, files replaced on disk), what
// the map is told when they change, when the program is attached and
// detached, and which way a connect falls back to when it cannot be.

#include "platform/tunnel_wire.h"
#include "split/program_keys.h"
#include "split/socket_marker.h"
#include "split/split_way.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using programkeys::ProgramKey;

namespace {

// Records what the marker asks of the program; can be told to fail.
class FakeProgram : public MarkProgram {
public:
    QString attach(const QString &cgroupRoot) override
    {
        calls << QStringLiteral("attach ") + cgroupRoot;
        if (!attachError.isEmpty())
            return attachError;
        attached = true;
        return {};
    }
    void detach() override
    {
        calls << QStringLiteral("detach");
        attached = false;
    }
    bool put(const ProgramKey &key, uid_t owner) override
    {
        if (failPut)
            return false;
        map.insert(key.ino, owner);
        devices.insert(key.ino, key.dev);
        return true;
    }
    bool remove(const ProgramKey &key) override
    {
        map.remove(key.ino);
        return true;
    }

    QString attachError;
    bool failPut = false;
    bool attached = false;
    QStringList calls;
    QMap<quint64, uid_t> map; // inode -> owner
    QMap<quint64, quint64> devices;
};

quint64 inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// What a package upgrade does: a new file renamed over the old path.
bool replace(const QString &path)
{
    const QString fresh = path + QStringLiteral(".new");
    return writeFile(fresh, "new build") && ::rename(QFile::encodeName(fresh).constData(),
                                                     QFile::encodeName(path).constData()) == 0;
}

} // namespace

class TestSplitMarking : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_program, m_other, m_link;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_program = m_dir.filePath(QStringLiteral("program"));
        m_other = m_dir.filePath(QStringLiteral("other"));
        m_link = m_dir.filePath(QStringLiteral("link"));
        QFile::remove(m_link);
        QVERIFY(writeFile(m_program, "program") && writeFile(m_other, "other"));
        QVERIFY(QFile::link(m_program, m_link));
    }

    // The kernel's dev_t keeps the minor in the low 20 bits; stat() packs
    // major and minor differently, so a raw st_dev would never match.
    void kernelDevice_data()
    {
        QTest::addColumn<uint>("major");
        QTest::addColumn<uint>("minor");
        QTest::addColumn<quint64>("kernel");
        QTest::newRow("sda1") << 8u << 1u << (quint64(8) << 20 | 1);
        QTest::newRow("nvme0n1p2") << 259u << 2u << (quint64(259) << 20 | 2);
        QTest::newRow("anonymous, minor above 255") << 0u << 300u << quint64(300);
        QTest::newRow("large major and minor") << 4095u << 1048575u << (quint64(4095) << 20 | 1048575);
    }
    void kernelDevice()
    {
        QFETCH(uint, major);
        QFETCH(uint, minor);
        QFETCH(quint64, kernel);
        QCOMPARE(programkeys::kernelDevice(makedev(major, minor)), kernel);
    }

    // The pairs of paths as they are on disk now.
    void keysOfPaths()
    {
        const auto program = programkeys::keyOf(m_program);
        QVERIFY(program);
        QCOMPARE(program->ino, inodeOf(m_program));
        // A link is its target: one pair for both.
        QCOMPARE(programkeys::keyOf(m_link), program);
        QCOMPARE(programkeys::keysOf({m_program, m_link, m_other}).size(), 2);
        // No file, a folder, a dangling link: nothing to mark.
        QVERIFY(!programkeys::keyOf(m_dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!programkeys::keyOf(m_dir.path()));
        const QString dangling = m_dir.filePath(QStringLiteral("dangling"));
        QFile::remove(dangling);
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("gone")), dangling));
        QVERIFY(programkeys::keysOf({dangling}).isEmpty());
        // Replaced on disk: a new pair under the same path (the old inode is
        // kept alive by the open file, so it cannot be reused meanwhile).
        QFile old(m_program);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QVERIFY(replace(m_program));
        const auto replaced = programkeys::keyOf(m_program);
        QVERIFY(replaced && !(*replaced == *program));
        QCOMPARE(replaced->dev, program->dev);
    }

    void changeBetween_data()
    {
        QTest::addColumn<QList<quint64>>("before");
        QTest::addColumn<QList<quint64>>("after");
        QTest::addColumn<QList<quint64>>("removed");
        QTest::addColumn<QList<quint64>>("added");
        using L = QList<quint64>;
        QTest::newRow("start") << L{} << L{1, 2} << L{} << L{1, 2};
        QTest::newRow("stop") << L{1, 2} << L{} << L{1, 2} << L{};
        QTest::newRow("unchanged") << L{1, 2} << L{2, 1} << L{} << L{};
        QTest::newRow("one replaced") << L{1, 2} << L{1, 3} << L{2} << L{3};
        QTest::newRow("one gone") << L{1, 2} << L{1} << L{2} << L{};
        QTest::newRow("repeats once") << L{} << L{4, 4} << L{} << L{4};
    }
    void changeBetween()
    {
        QFETCH(QList<quint64>, before);
        QFETCH(QList<quint64>, after);
        QFETCH(QList<quint64>, removed);
        QFETCH(QList<quint64>, added);
        const auto keys = [](const QList<quint64> &inodes) {
            QList<ProgramKey> list;
            for (const quint64 ino : inodes)
                list << ProgramKey{7, ino};
            return list;
        };
        const programkeys::Change change = programkeys::changeBetween(keys(before), keys(after));
        QCOMPARE(change.removed, keys(removed));
        QCOMPARE(change.added, keys(added));
    }

    // When the program is attached, what the map holds, and which way the
    // connect is told it goes.
    void attachAndFallBack_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("attachError");
        QTest::addColumn<bool>("failPut");
        QTest::addColumn<bool>("marked");
        QTest::newRow("loaded and attached") << true << QString() << false << true;
        QTest::newRow("not loaded (no BTF, no capability)") << false << QString() << false << false;
        QTest::newRow("attaching refused") << true << QStringLiteral("attach refused") << false << false;
        QTest::newRow("map refused") << true << QString() << true << false;
    }
    void attachAndFallBack()
    {
        QFETCH(bool, loaded);
        QFETCH(QString, attachError);
        QFETCH(bool, failPut);
        QFETCH(bool, marked);
        auto program = std::make_shared<FakeProgram>();
        program->attachError = attachError;
        program->failPut = failPut;
        SocketMarker marker(loaded ? program : nullptr, QStringLiteral("the kernel has no BTF"));
        const QString why = marker.start(QStringLiteral("/sys/fs/cgroup"), {m_program, m_link, m_other}, 1000);
        QCOMPARE(why.isEmpty(), marked);
        QCOMPARE(marker.active(), marked);
        QCOMPARE(program->attached, marked);
        const QString notice = splitway::notice(why);
        QCOMPARE(notice.startsWith(QLatin1String(tunnelwire::splitMarkedNotice)), marked);
        QCOMPARE(notice.startsWith(QLatin1String(tunnelwire::splitMovedWhenSeenNotice)), !marked);
        if (marked) {
            // Both files, each for the owner; the link added nothing.
            QCOMPARE(program->map.size(), 2);
            QCOMPARE(program->map.value(inodeOf(m_program)), uid_t(1000));
            QCOMPARE(program->map.value(inodeOf(m_other)), uid_t(1000));
        } else {
            // Why, in the notice; nothing left in the map.
            QVERIFY2(notice.contains(why), qPrintable(notice));
            QVERIFY(program->map.isEmpty());
            QVERIFY(marker.keys().isEmpty());
        }
        marker.stop();
        QVERIFY(!program->attached && program->map.isEmpty());
    }

    // One attachment at a time: a second start detaches first, a stop
    // detaches once, a stop when off does nothing.
    void attachmentsAreCounted()
    {
        auto program = std::make_shared<FakeProgram>();
        SocketMarker marker(program, {});
        marker.stop();
        QVERIFY(program->calls.isEmpty());
        QVERIFY(marker.start(QStringLiteral("/cg"), {m_program}, 1000).isEmpty());
        QVERIFY(marker.start(QStringLiteral("/cg"), {m_other}, 1001).isEmpty());
        // The second start's map alone, for its owner.
        QCOMPARE(program->map, (QMap<quint64, uid_t>{{inodeOf(m_other), uid_t(1001)}}));
        marker.stop();
        marker.stop();
        QCOMPARE(program->calls,
                 (QStringList{QStringLiteral("attach /cg"), QStringLiteral("detach"), QStringLiteral("attach /cg"),
                              QStringLiteral("detach")}));
        // The marker's end detaches what is still attached.
        {
            SocketMarker ending(program, {});
            QVERIFY(ending.start(QStringLiteral("/cg"), {m_program}, 1000).isEmpty());
        }
        QVERIFY(!program->attached && program->map.isEmpty());
    }

    // A chosen file replaced on disk while marking is on: the watch puts the
    // new file's pair in and takes the old one out, without a new connect.
    void replacedFileIsFollowed()
    {
        auto program = std::make_shared<FakeProgram>();
        SocketMarker marker(program, {});
        QVERIFY(marker.start(QStringLiteral("/cg"), {m_program, m_other}, 1000).isEmpty());
        const quint64 before = inodeOf(m_program);
        QFile keepOld(m_program); // the old inode stays taken
        QVERIFY(keepOld.open(QIODevice::ReadOnly));
        QSignalSpy refreshed(&marker, &SocketMarker::refreshed);
        QVERIFY(replace(m_program));
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.size() >= 1, 5000);
        QVERIFY(!program->map.contains(before));
        QCOMPARE(program->map.value(inodeOf(m_program)), uid_t(1000));
        QVERIFY(program->map.contains(inodeOf(m_other)));
        // Replaced twice: followed again (the new file is watched too).
        QVERIFY(replace(m_program));
        QTRY_VERIFY_WITH_TIMEOUT(program->map.contains(inodeOf(m_program)), 5000);
        QCOMPARE(program->map.size(), 2);
        // Off: a replacement changes nothing any more.
        marker.stop();
        QVERIFY(replace(m_other));
        QTest::qWait(200);
        QVERIFY(program->map.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSplitMarking)
#include "test_split_marking.moc"
