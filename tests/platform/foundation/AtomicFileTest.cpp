// Replaced files are always whole (old or new), keep their mode and links,
// leave nothing behind, and say exactly why a write failed.
#include "AtomicFile.h"

#include "ChildRuns.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace pf;

namespace {

// The marker keeps a file that can't be opened from passing as an empty one.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Hidden and System are included so that a leftover dot file or a dangling link shows up too.
// Sorting by name lets the tests compare whole lists.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(AtomicFile, ReplacesWholeFilesKeepingModeAndLinks)
{
    // A replacement that does not wait for the disk is the same for readers.
    for (const Durability durability : {Durability::Durable, Durability::Visible}) {
        SCOPED_TRACE(durability == Durability::Durable ? "durable" : "visible only");
        QTemporaryDir dir;
        const QString path = dir.filePath("settings");
        // The folder is new, so this first write creates the file; the later ones replace it.
        ASSERT_TRUE(writeFileAtomically(path, "first", durability).ok());
        EXPECT_EQ(bytesOf(path), "first");

        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        ASSERT_TRUE(writeFileAtomically(path, "second", durability).ok());
        EXPECT_EQ(bytesOf(path), "second");
        // The mask keeps the owner, group and other bits. It leaves out 0x0700, Qt's bits for the
        // current user, which would repeat the owner's here.
        EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << "a private file stays private";

        // A link kept in the folder (a settings file kept elsewhere) stays a link.
        ASSERT_TRUE(QFile::link(path, dir.filePath("link")));
        // The write has to land on the link's target. Renaming a new file over the link itself
        // would turn it into a plain file and leave the target with the old bytes.
        ASSERT_TRUE(writeFileAtomically(dir.filePath("link"), "through the link", durability).ok());
        EXPECT_TRUE(QFileInfo(dir.filePath("link")).isSymLink());
        EXPECT_EQ(bytesOf(path), "through the link");

        // Empty data is a valid replacement: the file stays, with size 0.
        ASSERT_TRUE(writeFileAtomically(path, QByteArray(), durability).ok());
        EXPECT_EQ(QFileInfo(path).size(), 0);
        EXPECT_EQ(entries(dir.path()), (QStringList{"link", "settings"})) << "no temporary file is left";
    }
}

TEST(AtomicFile, StreamingWriterPatchesAndCommitsOrLeavesNoTrace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("take.wav");
    ASSERT_TRUE(writeFileAtomically(path, "old").ok());
    {
        // This writer goes out of scope without a commit, which must drop its bytes and its
        // temporary file.
        auto writer = AtomicFileWriter::create(path);
        ASSERT_TRUE(writer.ok());
        ASSERT_TRUE((*writer)->write("abandoned", 9).ok());
        EXPECT_EQ(bytesOf(path), "old") << "nothing shows before commit";
    }
    EXPECT_EQ(bytesOf(path), "old");
    EXPECT_EQ(entries(dir.path()), QStringList{"take.wav"});

    auto writer = AtomicFileWriter::create(path);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->write("0000body", 8).ok());
    EXPECT_EQ(*(*writer)->size(), 8);
    // seek() answers the new offset. Going back to 0 and writing four bytes overwrites "0000" in
    // place, so the end is still at 8 afterwards and the result reads "HEADbody".
    EXPECT_EQ(*(*writer)->seek(0, SEEK_SET), 0);
    ASSERT_TRUE((*writer)->write("HEAD", 4).ok());
    EXPECT_EQ(*(*writer)->seek(0, SEEK_END), 8);
    ASSERT_TRUE((*writer)->commit().ok());
    EXPECT_EQ(bytesOf(path), "HEADbody");
    EXPECT_FALSE((*writer)->write("x", 1).ok()) << "a committed writer is finished";
    EXPECT_FALSE((*writer)->seek(0, SEEK_SET).ok());
    EXPECT_EQ(entries(dir.path()), QStringList{"take.wav"});
}

// The temporary name beside the target is longer than the target's; a name
// the file system takes must still be writable, up to its last byte.
TEST(AtomicFile, NamesUpToTheFileSystemsLimitAreWritable)
{
    // Repeats the unit while it fits, then pads with 'a' to the exact byte count. For 255 bytes, a
    // two-byte unit fits 127 times and needs one 'a'; a four-byte unit fits 63 times and needs
    // three. Sizes are taken from the encoded name, since the limit counts bytes and not QString
    // units.
    const auto named = [](const QString &unit, int bytes) {
        QString name;
        while (QFile::encodeName(name + unit).size() <= bytes)
            name += unit;
        return name + QString(bytes - QFile::encodeName(name).size(), QLatin1Char('a'));
    };
    const struct {
        const char *what;
        QString name;
        int bytes;
    } cases[] = {
        {"ASCII", named("a", 1), 1},
        {"ASCII", named("a", 243), 243},
        {"ASCII", named("a", 244), 244},
        {"ASCII", named("a", 250), 250},
        {"ASCII", named("a", 255), 255},
        {"two-byte characters", named(QStringLiteral("\u00e9"), 255), 255},
        {"four-byte characters", named(QStringLiteral("\U0001F3B5"), 255), 255},
        {"a dot file", QLatin1Char('.') + named("b", 254), 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.bytes) + " bytes");
        // Guards the table itself: a wrong length here would test another limit than the trace
        // says.
        ASSERT_EQ(QFile::encodeName(c.name).size(), c.bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.name);
        // The first write creates the name and the second replaces it. The streaming writer below
        // then takes the same name, so both ways in are held to the limit.
        EXPECT_OK(writeFileAtomically(path, "first"));
        EXPECT_OK(writeFileAtomically(path, "second"));
        auto writer = AtomicFileWriter::create(path);
        ASSERT_OK(writer);
        ASSERT_OK((*writer)->write("third", 5));
        EXPECT_OK((*writer)->commit(Durability::Visible));
        EXPECT_EQ(bytesOf(path), "third");
        EXPECT_EQ(entries(dir.path()), QStringList{c.name}) << "no temporary file is left";
    }
    // One byte more is the file system's refusal, said as such.
    QTemporaryDir dir;
    // The error must carry the code for the name's length, and the refused write must leave the
    // folder empty.
    const Status tooLong = writeFileAtomically(dir.filePath(named("a", 256)), "x");
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error().code, ENAMETOOLONG);
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(AtomicFile, ErrorsNameTheCauseAndThePath)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QString path;
        int expectedErrno;
        const char *text;
    } cases[] = {
        {"missing folder", dir.filePath("missing/settings"), ENOENT, "No such file or directory"},
        {"a folder in the way", dir.path(), EISDIR, "Is a directory"},
    };
    // Each case fails for a reason the caller can act on, so domain, code and text are all
    // checked.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Status written = writeFileAtomically(c.path, "x");
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().domain, kPOSIXErrorDomain);
        EXPECT_EQ(written.error().code, c.expectedErrno) << qPrintable(written.error().localizedDescription());
        EXPECT_TRUE(written.error().localizedDescription().contains(QLatin1String(c.text)))
            << qPrintable(written.error().localizedDescription());
    }

    // A full disk says so, with the file's name.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    // /dev/full is a Linux device that refuses every write with ENOSPC. Where it can't be opened,
    // this part is passed over.
    if (full >= 0) {
        const QByteArray block(4096, 'x');
        // The path given here is only for the message; the bytes go to the open descriptor.
        const Status written =
            writeAllToDescriptor(full, block.constData(), block.size(), QStringLiteral("/music/take"));
        ::close(full);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().code, ENOSPC);
        EXPECT_EQ(written.error().localizedDescription().toStdString(),
                  "cannot write /music/take: No space left on device");
    }
}

TEST(AtomicFile, FullFileSystemKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    // A full disk needs a file system of its own, so the disabled test below runs in a child
    // process that has a small one mounted.
    const pftest::ChildRun child =
        pftest::runTestWithSmallFileSystem("AtomicFileChild.DISABLED_ReplaceOnAFullFileSystem", dir.path(), 256);
    // Skipped, not failed: a machine that can't mount one says nothing about the writer.
    if (!child.started)
        GTEST_SKIP() << "no user namespaces here to mount a small file system";
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

// Run only by the test above, in its small file system.
TEST(AtomicFileChild, DISABLED_ReplaceOnAFullFileSystem)
{
    const QString folder = pftest::smallFileSystemFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QString path = folder + "/settings";
    // The old file has to exist before the filler takes the space, or there would be nothing to
    // keep.
    ASSERT_TRUE(writeFileAtomically(path, "the user's settings").ok());
    {
        QFile filler(folder + "/filler");
        // Unbuffered, so that a full disk shows in the very write that hits it. A buffer could
        // accept the block and fail only later.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        // Ends at the first short or failed write.
        while (filler.write(block) == block.size()) {
        }
    }
    // 64 KiB is sixteen times the filler's block, so it can't fit in the scraps the filler left.
    const Status written = writeFileAtomically(path, QByteArray(64 * 1024, 'n'));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code, ENOSPC);
    EXPECT_EQ(written.error().localizedDescription().toStdString(),
              ("cannot write " + path + ": No space left on device").toStdString());
    // The failed write must leave the old bytes whole, and the list below shows that its partial
    // temporary file is gone.
    EXPECT_EQ(bytesOf(path), "the user's settings");
    EXPECT_EQ(entries(folder), (QStringList{"filler", "settings"}));
}

TEST(AtomicFile, FreePathsNeverNameAKeptFile)
{
    QTemporaryDir dir;
    // The first name is bare and the count starts at 2: n = 0 gives "kept", n = 1 "kept-2", n = 2
    // "kept-3".
    const auto nameFor = [&](int n) { return dir.filePath(n == 0 ? QString("kept") : QString("kept-%1").arg(n + 1)); };
    EXPECT_EQ(firstFreePath(nameFor), dir.filePath("kept"));
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(dir.filePath("kept")).open(QIODevice::WriteOnly);
    EXPECT_EQ(firstFreePath(nameFor), dir.filePath("kept-2"));
    // A companion or a dangling link counts as taken as well.
    QFile(dir.filePath("kept-2-journal")).open(QIODevice::WriteOnly);
    // The target "gone" doesn't exist, so a check that follows links would take "kept-3" for free.
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("kept-3")));
    // "kept" exists, "kept-2" has a journal beside it and "kept-3" is a link, which leaves
    // "kept-4". Without the suffix the journal doesn't count, so the next call answers "kept-2"
    // again.
    EXPECT_EQ(firstFreePath(nameFor, {"-journal"}), dir.filePath("kept-4"));
    EXPECT_EQ(firstFreePath(nameFor), dir.filePath("kept-2"));
}
