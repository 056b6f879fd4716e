// The window-restoration record: written whole, held back a second, read
// back; a damaged one is moved aside; a frame off every screen comes back.
#include "RestorableState.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using pf::ui::RestorableState;

TEST(RestorableState, RoundTripThroughTheFile)
{
    QTemporaryDir dir;
    // The test does not create the folder "sub", so write() has to.
    RestorableState state(dir.filePath(QStringLiteral("sub/state.json")));
    EXPECT_TRUE(state.read().isEmpty()) << "no record yet";
    // Covers a number, a flag, a list of maps and a frame. The value 1 << 60 does not fit 32 bits,
    // so narrowing it to int on the way would show.
    const QVariantMap written{{QStringLiteral("appMode"), 2},
                              {QStringLiteral("showTunesList"), true},
                              {QStringLiteral("playbackItemsPersistentIDArray"),
                               QVariantList{QVariantMap{{QStringLiteral("persistentID"), qint64(1) << 60}}}},
                              {QStringLiteral("mainWindow"), RestorableState::frameToVariant(QRect(10, 20, 800, 600))}};
    ASSERT_TRUE(state.write(written));
    const QVariantMap read = state.read();
    EXPECT_EQ(read.value(QStringLiteral("appMode")).toInt(), 2);
    EXPECT_TRUE(read.value(QStringLiteral("showTunesList")).toBool());
    EXPECT_EQ(read.value(QStringLiteral("playbackItemsPersistentIDArray"))
                  .toList()
                  .first()
                  .toMap()
                  .value(QStringLiteral("persistentID"))
                  .toLongLong(),
              qint64(1) << 60);
    // frameFromVariant() returns an optional, so this comparison also fails when no frame was
    // recognised.
    EXPECT_EQ(RestorableState::frameFromVariant(read.value(QStringLiteral("mainWindow"))), QRect(10, 20, 800, 600));
}

TEST(RestorableState, DamagedRecordIsMovedAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // An object cut off before its closing brace, valid JSON whose top level is not an object, and
    // bytes that are no text. The last needs its length of 3, as a plain C string would end at the
    // zero byte.
    for (const QByteArray &damage :
         {QByteArray("{\"appMode\": 2"), QByteArray("[1,2]"), QByteArray("\xff\xfe\x00", 3)}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damage);
        file.close();
        RestorableState state(path);
        EXPECT_TRUE(state.read().isEmpty());
        EXPECT_FALSE(QFile::exists(path));
        // From the second pass on, a file of this name is left from the pass before, so the newer
        // damaged record has to replace it.
        QFile aside(path + QStringLiteral(".damaged"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), damage) << "kept as it was";
    }
}

TEST(RestorableState, BurstOfRequestsMakesOneWriteAndFlushWritesAtOnce)
{
    QTemporaryDir dir;
    RestorableState state(dir.filePath(QStringLiteral("state.json")));
    int asked = 0;
    // Counts how often it is asked and returns that count, so the record tells which call it came
    // from.
    state.setProvider([&] {
        ++asked;
        return QVariantMap{{QStringLiteral("n"), asked}};
    });
    for (int i = 0; i < 5; ++i)
        state.invalidate();
    EXPECT_TRUE(state.isPending());
    // The provider is asked when writing, not when a write is requested. No event loop runs in
    // between, so the delay cannot end early.
    EXPECT_EQ(asked, 0);
    state.flush();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(state.isPending());
    // Five requests led to one call, hence n is 1.
    EXPECT_EQ(state.read().value(QStringLiteral("n")).toInt(), 1);
}

// The records refused at the end include one without width and height, one with zero width, and
// one whose x of 1e12 is too large for an int.
TEST(RestorableState, FramesOffEveryScreenComeBack)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QRect primary = screens.first();
    // On a screen, partly or wholly: as it was.
    EXPECT_EQ(RestorableState::frameOnScreens(QRect(100, 100, 800, 600), screens, primary), QRect(100, 100, 800, 600));
    // The second screen covers x 1920 to 3199 and y 0 to 1023, so only a corner of 200 by 124
    // points of this frame is visible, and that is enough.
    EXPECT_EQ(RestorableState::frameOnScreens(QRect(3000, 900, 800, 600), screens, primary),
              QRect(3000, 900, 800, 600));
    // Off every screen (a screen since unplugged): centred on the primary one, shrunk to fit.
    const QRect back = RestorableState::frameOnScreens(QRect(5000, 3000, 800, 600), screens, primary);
    EXPECT_TRUE(primary.contains(back));
    EXPECT_EQ(back.size(), QSize(800, 600));
    // This frame ends at x -5001. Width and height are each cut to the screen, so 4000 by 3000
    // does not keep its proportions.
    EXPECT_EQ(RestorableState::frameOnScreens(QRect(-9000, 0, 4000, 3000), screens, primary).size(), QSize(1920, 1080));
    // Records that are no frame.
    for (const QVariant &bad : {QVariant(), QVariant(QStringLiteral("x")),
                                QVariant(QVariantMap{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 1}}),
                                QVariant(RestorableState::frameToVariant(QRect(0, 0, 0, 10))),
                                QVariant(QVariantMap{{QStringLiteral("x"), 1e12},
                                                     {QStringLiteral("y"), 0},
                                                     {QStringLiteral("width"), 10},
                                                     {QStringLiteral("height"), 10}})})
        EXPECT_FALSE(RestorableState::frameFromVariant(bad).has_value());
}
