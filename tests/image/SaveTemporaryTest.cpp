// The temporary files of saves: named as the program's own, renamed over the target when
// complete, and removed by the next save into the folder once their writer has gone (killed
// mid-save), while files that only look alike and those of live writers stay.

#include "platform/image/SaveTemporary.h"

#include "TiffFixture.h"
#include "platform/image/ColorSpaceNames.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class SaveTemporaryTest : public testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QStringList entries() const
    {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QString ours(const QString& target, qint64 pid, const QString& suffix = QStringLiteral(".tif"))
    {
        return QStringLiteral(".%1.pictorin-save-%2-Ab3dE9%3").arg(target).arg(pid).arg(suffix);
    }
    void make(const QString& name, const QByteArray& bytes = "stale")
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(bytes);
    }
    static QByteArray contents(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // What a save into the folder does first.
    void saveSomething()
    {
        auto rep = fixture::makeRep(8, 8, 8, 1, false, false, NSCalibratedWhiteColorSpace);
        ASSERT_TRUE(rep);
        ASSERT_TRUE(rep->writeTIFFToFile(path(QStringLiteral("other.tif")), 1, 0));
    }

    QTemporaryDir dir;
};

TEST_F(SaveTemporaryTest, NamedAsOursBesideTheTargetAndRenamedOverIt)
{
    const QString target = path(QStringLiteral("scan.tif"));
    make(QStringLiteral("scan.tif"), "old picture");
    {
        SaveTemporary temporary(target);
        ASSERT_TRUE(temporary.open());
        const QFileInfo info(temporary.fileName());
        EXPECT_EQ(info.absolutePath(), dir.path());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral(".scan.tif.pictorin-save-%1-").arg(getpid())));
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".tif")));
        pid_t writer = 0;
        EXPECT_TRUE(SaveTemporary::isTemporaryName(info.fileName(), &writer));
        EXPECT_EQ(writer, getpid());
        ASSERT_EQ(write(temporary.handle(), "new", 3), 3);
        // Not committed: the temporary goes, the old file stays.
    }
    EXPECT_EQ(contents(target), QByteArray("old picture"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("scan.tif")});

    SaveTemporary temporary(target);
    ASSERT_TRUE(temporary.open());
    ASSERT_EQ(write(temporary.handle(), "new", 3), 3);
    ASSERT_TRUE(temporary.commit());
    EXPECT_EQ(contents(target), QByteArray("new"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("scan.tif")});

    // A very long name still gives a temporary the file system takes.
    const QString longName = QString(240, QLatin1Char('x')) + QStringLiteral(".tif");
    SaveTemporary longOne(path(longName));
    ASSERT_TRUE(longOne.open());
    EXPECT_TRUE(SaveTemporary::isTemporaryName(QFileInfo(longOne.fileName()).fileName()));
    ASSERT_TRUE(longOne.commit());
    EXPECT_TRUE(QFile::exists(path(longName)));

    // A target named like a temporary would be taken for a stale one: refused.
    SaveTemporary lookalike(path(ours(QStringLiteral("scan.tif"), 1)));
    EXPECT_FALSE(lookalike.open());
}

TEST_F(SaveTemporaryTest, StaleOnesOfGoneWritersGoAtTheNextSaveAndNothingElse)
{
    // A save killed part-way, as by kill -9 or a power loss, leaves its temporary behind.
    const QString killed = path(QStringLiteral("scan.tif"));
    EXPECT_EXIT(
        {
            SaveTemporary temporary(killed);
            if (temporary.open() && write(temporary.handle(), "half a picture", 14) == 14)
                raise(SIGKILL);
            _exit(1);
        },
        testing::KilledBySignal(SIGKILL), "");
    QStringList left = entries();
    ASSERT_EQ(left.size(), 1);
    pid_t gone = 0;
    ASSERT_TRUE(SaveTemporary::isTemporaryName(left.first(), &gone));
    EXPECT_NE(gone, getpid());

    // A writer that still runs, and one whose lock is still held (another machine on a shared
    // folder, another PID namespace) though its number is gone here.
    QProcess live;
    live.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(live.waitForStarted());
    const QString liveOne = ours(QStringLiteral("live.tif"), live.processId());
    make(liveOne);
    const QString lockedOne = ours(QStringLiteral("locked.tif"), gone);
    make(lockedOne);
    const int lock = ::open(QFile::encodeName(path(lockedOne)).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

    // Files that only look like ours.
    const QStringList strangers = {
        QStringLiteral("scan.tif.pictorin-save-%1-Ab3dE9.tif").arg(gone),   // not hidden
        QStringLiteral(".scan.tif.pictorin-save-%1-Ab3d.tif").arg(gone),    // short tag
        QStringLiteral(".scan.tif.pictorin-save-x%1-Ab3dE9.tif").arg(gone), // no number
        QStringLiteral(".scan.tif.1a2b3c4d"),                               // another program's
        ours(QStringLiteral("scan.tif"), gone) +
            QStringLiteral(".Qx81Zp"), // a writer's own temporary of ours
    };
    for (const QString& name : strangers)
        make(name);
    // Links and folders of our pattern are no temporaries of ours either.
    make(QStringLiteral("picture.tif"), "a picture");
    const QString link = ours(QStringLiteral("link.tif"), gone);
    ASSERT_TRUE(QFile::link(path(QStringLiteral("picture.tif")), path(link)));
    const QString folder = ours(QStringLiteral("folder.tif"), gone);
    ASSERT_TRUE(QDir(dir.path()).mkdir(folder));

    saveSomething();
    QStringList expected = strangers;
    expected << liveOne << lockedOne << link << folder << QStringLiteral("picture.tif")
             << QStringLiteral("other.tif");
    expected.sort();
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(contents(path(QStringLiteral("picture.tif"))), QByteArray("a picture"));

    // Once those writers have gone, the next save removes theirs too.
    live.kill();
    ASSERT_TRUE(live.waitForFinished());
    ::close(lock);
    saveSomething();
    expected.removeOne(liveOne);
    expected.removeOne(lockedOne);
    EXPECT_EQ(entries(), expected);
}

} // namespace
