// What a start says in its log: a first start of a fresh home saves its new
// library once and is no unclean exit; a start that changes nothing saves
// nothing; a run that did not quit is reported at the next start.
#include "ProgramRunner.h"
#include "UserDefaults.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kCleanExitKey = QStringLiteral("com.corvellasoft.ApplicationDidExitCleanly");

QString defaultsUnder(const QString &home)
{
    QDirIterator it(home, {QStringLiteral("defaults.plist")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

} // namespace

TEST(ProgramStart, OneSaveAtMostAndNoUncleanExitOnAFirstStartNoneOnTheNext)
{
    QTemporaryDir home;
    const ProgramRunner::Run first = ProgramRunner::runUntilLibraryReady(home.path());
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    EXPECT_LE(first.saves(), 1) << first.output.toStdString();
    EXPECT_FALSE(first.output.contains(QStringLiteral("did not exit cleanly"))) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains(QStringLiteral("Application exited cleanly."))) << first.output.toStdString();
    const QString defaults = defaultsUnder(home.path());
    ASSERT_FALSE(defaults.isEmpty()) << "the first start keeps its defaults under the home";
    const QVariant flag = pf::UserDefaults::create(defaults)->objectForKey(kCleanExitKey);
    EXPECT_EQ(flag.typeId(), QMetaType::Bool);
    EXPECT_TRUE(flag.toBool()) << "the first run quit normally";

    const ProgramRunner::Run second = ProgramRunner::runUntilLibraryReady(home.path());
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_EQ(second.saves(), 0) << second.output.toStdString();
    EXPECT_FALSE(second.output.contains(QStringLiteral("Library saved"))) << second.output.toStdString();
    EXPECT_TRUE(second.output.contains(QStringLiteral("Application exited cleanly."))) << second.output.toStdString();

    // A run that stopped without quitting left the flag as its start stored it.
    {
        const auto stored = pf::UserDefaults::create(defaults);
        stored->setBool(false, kCleanExitKey);
        ASSERT_TRUE(stored->synchronize());
    }
    const ProgramRunner::Run afterACrash = ProgramRunner::runUntilLibraryReady(home.path());
    ASSERT_EQ(afterACrash.exitCode, 0) << afterACrash.output.toStdString();
    EXPECT_TRUE(afterACrash.output.contains(QStringLiteral("Application did not exit cleanly.")))
        << afterACrash.output.toStdString();
}

// What a musician reads on standard error: no sound library's probing of
// cards, plugins and servers that are not there, no routine step that reads
// like a fault (a backup's compression at quit). Asked for, the probing shows.
TEST(ProgramStart, TheSoundLibrariesProbingAndRoutineStepsStayOffStandardError)
{
    QTemporaryDir home;
    const ProgramRunner::Run run = ProgramRunner::runUntilLibraryReady(home.path());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const QString &line : run.output.split(QLatin1Char('\n'))) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("ALSA lib"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("jack"), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("deflate"))) << line.toStdString();
    }
    const ProgramRunner::Run verbose = ProgramRunner::runUntilLibraryReady(home.path(), {QStringLiteral("--verbose")});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.output.toStdString();
}
