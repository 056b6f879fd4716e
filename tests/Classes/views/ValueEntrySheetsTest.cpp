// The value-entry sheets over a playback controller with a song of its own:
// what typing, Done, Cancel and entries the formatters refuse leave in the
// song's tempo, pitch, gain, pan and loop.
#include "ValueEntrySheets.h"

#include "AudioPlaybackController.h"
#include "CVLPlaybackParamNumberFormatter.h"
#include "CVLPlaybackParams.h"
#include "CVLTimeIntervalFormatter.h"
#include "PanGainKnobSliders.h"
#include "PlaybackControllerFixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
namespace valueentrysheetstest {

using playbacktest::StandInPlayerController;

// The number texts of the test do not depend on the machine's locale.
struct EnglishLocale {
    QLocale saved;
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(saved); }
};

class Sheets : public ::testing::Test {
protected:
    Sheets()
    {
        PanGainKnobServices::setPlaybackControllerProvider([this] { return pf::ObjectRef(f.controller); });
    }
    ~Sheets() override
    {
        PanGainKnobServices::setPlaybackControllerProvider({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    AudioPlaybackController &c() { return *f.controller; }
    void settle()
    {
        f.settle();
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
    }
    float storedParam(const std::shared_ptr<CVLPlaybackParams> &params, float (CVLPlaybackParams::*read)() const)
    {
        float value = 0;
        params->cvlPerformBlockAndWait([&] { value = ((*params).*read)(); });
        return value;
    }

    static void typeInto(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // The playback fixture's controller, without its check that nothing holds
    // the controller after teardown: the tempo and pitch formatters bind
    // their default value to it, the registered source of defaults.
    struct World {
        recordtest::Store store;
        std::shared_ptr<CVLConfigData> config = playbacktest::configurationWithDefaults(store);
        std::shared_ptr<StandInPlayerController> controller = StandInPlayerController::make(config);
        ~World() { controller->teardown(); }
        std::shared_ptr<CVLPlaybackParams> newSet() { return CVLPlaybackParams::createInContext(store.context); }
        void settle()
        {
            bool done = false;
            config->cvlPerformBlock([&] { done = true; });
            EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        }
    };
    EnglishLocale locale;
    World f;
    std::shared_ptr<CVLMediaItemLocalData> song = playbacktest::loadSong(f, 100, {});
};

TEST_F(Sheets, TempoAndPitchShowTheDefaultSetsValuesAsPlaceholders)
{
    const auto defaults = c().defaultPlaybackParams();
    ASSERT_TRUE(defaults);
    defaults->cvlPerformBlockAndWait([&] {
        defaults->setTempoAsFloat(-20);
        defaults->setPitchAsFloat(2);
    });
    SetTempoWindowController tempo(f.controller);
    SetPitchWindowController pitch(f.controller);
    EXPECT_EQ(tempo.field()->placeholderText(), CVLTempoFormatter().stringForObjectValue(-20.0));
    EXPECT_EQ(pitch.field()->placeholderText(), CVLPitchFormatter().stringForObjectValue(2.0));
    EXPECT_NE(tempo.field()->placeholderText(), pitch.field()->placeholderText());
}

// Entries the time formatter refuses: each shows its message and moves nothing.
TEST_F(Sheets, TimeSheetsRefuseWhatTheFormatterDoesNotTake)
{
    const double position = c().mediaItemCurrentPosition();
    for (const char *bad : {"nan", "inf", "-inf", "1e400", "", "   ", "abc", "0:1,5"}) {
        SCOPED_TRACE(bad);
        for (int type = 0; type <= 4; ++type) {
            JumpToPositionWindowController sheet(f.controller);
            sheet.setWindowControllerType(type);
            (void)sheet.window();
            sheet.field()->setText(QString::fromLatin1(bad));
            sheet.doneButtonPressed();
            EXPECT_FALSE(sheet.errorLabel()->isHidden()) << type;
            EXPECT_FALSE(sheet.errorLabel()->text().isEmpty()) << type;
        }
        EXPECT_EQ(c().loopPositionA(), 0);
        EXPECT_EQ(c().loopPositionB(), 100);
        EXPECT_EQ(c().mediaItemCurrentPosition(), position);
    }
}

} // namespace valueentrysheetstest
} // namespace
