/*
 * Checks the helpers behind an audio export: the percentage shown for a status, the mapping of
 * format and bit rate numbers, and the life of working files on disk. The mapping tests are plain
 * tables. The file tests create working files in a temporary folder and inspect their names,
 * permissions and folder, then run the cleanup over a prepared mix of entries. Creation and
 * cleanup are tied together by the process number in the file name, which tells the cleanup whose
 * file it sees.
 */
#include "CVLExportFile.h"

#include "CVLFileManager.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// No row reaches 100: converting at 100 shows 99, and completed and sent show 99 even with the
// values 0 and 12. A negative rendering value is raised to 0, and failed or cancelled exports drop
// back to 0.
TEST(CVLExportFile, ProgressShownInEachStatus)
{
    struct Row {
        int status, value, shown;
    } rows[] = {
        {CVLExportStatusNone, 50, 0},      {CVLExportStatusInitialized, 50, 0},  {CVLExportStatusRendering, 50, 50},
        {CVLExportStatusRendering, -3, 0}, {CVLExportStatusConverting, 100, 99}, {CVLExportStatusCopying, 99, 99},
        {CVLExportStatusFailed, 50, 0},    {CVLExportStatusCompleted, 0, 99},    {CVLExportStatusCancelled, 80, 0},
        {CVLExportStatusSent, 12, 99},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "status " << row.status << " value " << row.value);
        EXPECT_EQ(exportPercentageDoneForStatusAndValue(row.status, row.value), row.shown);
    }
}

TEST(CVLExportFile, FormatsBitRatesAndConversion)
{
    // Numbers past the known range have an answer too: format 3 gives an empty extension, and bit
    // rate index 4 below falls back to the 128000 of index 0.
    const std::pair<quint64, const char *> extensions[] = {{0, "m4a"}, {1, "aiff"}, {2, "wav"}, {3, ""}};
    for (const auto &[format, extension] : extensions) {
        SCOPED_TRACE(format);
        EXPECT_EQ(exportFileExtensionForFormat(format), QString::fromLatin1(extension));
    }
    const std::pair<quint64, int> rates[] = {{0, 128000}, {1, 192000}, {2, 256000}, {3, 320000}, {4, 128000}};
    for (const auto &[index, rate] : rates) {
        SCOPED_TRACE(index);
        EXPECT_EQ(exportBitRateForIndex(index), rate);
    }
    // The comparison is case-sensitive, so "caf" needs converting while "CAF" does not. An empty
    // extension counts as needing it.
    const std::pair<const char *, bool> conversions[] = {
        {"", true}, {"caf", true}, {"m4a", false}, {"CAF", false}, {"wav", false}};
    for (const auto &[extension, converts] : conversions) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(fileNeedsConversionForExportWithSrcExtension(QString::fromLatin1(extension)), converts);
    }
}

TEST(CVLExportFile, WorkingFilesAreOwnUniqueAndPrivate)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // QTemporaryDir creates its folder closed to others. Opening it up first makes the later check
    // for 0700 prove that creating a working file closed it.
    ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 0755), 0);

    const auto first = createExportWorkingFile(QStringLiteral("wav"), temp.path());
    const auto second = createExportWorkingFile(QStringLiteral("wav"), temp.path());
    ASSERT_OK(first);
    ASSERT_OK(second);
    EXPECT_NE(first.value(), second.value());
    for (const QString &path : {first.value(), second.value()}) {
        SCOPED_TRACE(path.toStdString());
        const QFileInfo info(path);
        // The file already exists, empty, when the call returns, so its name is taken and the
        // second call must find another.
        EXPECT_TRUE(info.isFile() && !info.isSymLink());
        EXPECT_EQ(info.size(), 0);
        EXPECT_EQ(info.dir().path(), temp.path());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("exportTmpFile")));
        EXPECT_EQ(info.suffix(), QStringLiteral("wav"));
        EXPECT_EQ(QFile::permissions(path) &
                      (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());
    }
    // The folder is closed to everybody else from then on.
    struct stat folder;
    ASSERT_EQ(::stat(QFile::encodeName(temp.path()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // A folder replaced by a link is refused, whatever it points to.
    const QString link = temp.filePath(QStringLiteral("link"));
    // The link leads to the very folder that was accepted above, so the refusal can only be due to
    // the link itself.
    ASSERT_TRUE(QFile::link(temp.path(), link));
    EXPECT_FALSE(createExportWorkingFile(QStringLiteral("m4a"), link).ok());

    // By default the file lies in the program's private temporary folder.
    const auto shared = createExportWorkingFile(QStringLiteral("aiff"));
    ASSERT_OK(shared);
    EXPECT_EQ(QFileInfo(shared.value()).dir().path(),
              QDir(CVLFileManager::sharedCVLFileManager()->tmpDataDirectory()).path());
    // This file lies outside the test's temporary folder and would otherwise stay behind.
    EXPECT_TRUE(QFile::remove(shared.value()));
}

// A kill during an export leaves its working file; the next start removes
// those whose process is gone and nothing else: not the files of exports
// still running here or in another run, and never what a link points to.
TEST(CVLExportFile, StaleWorkingFilesOfEndedProcessesAreRemoved)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    // The number has to be read before waitForFinished, because QProcess reports 0 once nothing is
    // running. Waiting then collects the child, so that its number no longer belongs to an
    // existing process.
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    // The parent process stands for another run that is still alive.
    const QString own = QString::number(::getpid()), other = QString::number(::getppid());

    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("kept.wav"));
    {
        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    }
    enum Kind { File, Link, Folder };
    const struct {
        const char *what;
        QString name;
        Kind kind;
        bool removed;
    } rows[] = {
        {"an ended process's", "exportTmpFile-" + QString::number(gone) + "-a1B2c3.wav", File, true},
        {"an ended process's, no extension", "exportTmpFile-" + QString::number(gone) + "-zzzzzz", File, true},
        {"the older form without a process, a day old", "exportTmpFile-Q9x8Y7.m4a", File, true},
        {"the older form without a process, fresh", "exportTmpFile-R1s2T3.m4a", File, false},
        {"this process's", "exportTmpFile-" + own + "-a1B2c3.wav", File, false},
        {"a running process's", "exportTmpFile-" + other + "-a1B2c3.aiff", File, false},
        {"a link named as one", "exportTmpFile-" + QString::number(gone) + "-link00.wav", Link, false},
        {"a folder named as one", "exportTmpFile-" + QString::number(gone) + "-dir000", Folder, false},
        {"another file", "notes-" + QString::number(gone) + ".wav", File, false},
    };
    for (const auto &row : rows) {
        const QString path = temp.filePath(row.name);
        if (row.kind == File) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("rendered");
        } else if (row.kind == Link) {
            ASSERT_TRUE(QFile::link(target, path));
        } else {
            ASSERT_TRUE(QDir().mkdir(path));
        }
    }
    {
        QFile old(temp.filePath(QStringLiteral("exportTmpFile-Q9x8Y7.m4a")));
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        // The older names carry no process number, so age decides for them. Setting this one back
        // 25 hours puts it past a day, while its fresh twin of the same form stays. ReadWrite
        // keeps the content, and the block closes the file before the cleanup runs.
        ASSERT_TRUE(
            old.setFileTime(QDateTime::currentDateTime().addSecs(-25 * 3600), QFileDevice::FileModificationTime));
    }
    // Three rows expect removal: two names of the ended process, with and without extension, and
    // the aged file of the older form.
    EXPECT_EQ(removeStaleExportWorkingFiles(temp.path()), 3);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // QFileInfo::exists follows links, so a link whose target had vanished would look removed.
        // Asking isSymLink as well keeps the link's own fate apart from that of its target.
        EXPECT_EQ(!QFileInfo(temp.filePath(row.name)).isSymLink() && !QFileInfo::exists(temp.filePath(row.name)),
                  row.removed);
    }
    EXPECT_TRUE(QFileInfo::exists(target)) << "a link is never followed";

    // A working file made now carries this process: kept until it ends.
    const auto made = createExportWorkingFile(QStringLiteral("wav"), temp.path());
    ASSERT_OK(made);
    EXPECT_TRUE(QFileInfo(made.value()).fileName().startsWith("exportTmpFile-" + own + "-"));
    // The second pass meets the new file and the survivors of the first, and has to leave them
    // alone.
    EXPECT_EQ(removeStaleExportWorkingFiles(temp.path()), 0);
    EXPECT_TRUE(QFileInfo::exists(made.value()));
}
