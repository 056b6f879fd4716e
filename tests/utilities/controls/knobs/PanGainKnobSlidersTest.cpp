/*
 * Checks the pan and gain knobs together with the playback controller they look up, which names
 * the pan modes and receives what is typed into the sheets. A menu choice goes to the bound model
 * and reaches the knob once the model reports it, or sets the knob at once when nothing is bound.
 * The sheets block their caller, so the input is queued on the main dispatch queue before the call
 * that opens them. The controller is registered for the whole process, so each test installs it
 * before it builds a knob and takes it away at its end.
 */
#include "PanGainKnobSliders.h"

#include "../../artwork/ArtworkTestSupport.h"
#include "../../controls_base/BindingTestModel.h"
#include "../../controls_base/LocaleScope.h"
#include "../../controls_base/PlaybackRangesStub.h"
#include "AlertPresenter.h"
#include "CVLMacTaskProgressWindowController.h"
#include "CVLPlaybackParamsProvider.h"
#include "DispatchQueue.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using bindingtest::Model;

// A playback controller stand-in: its pan modes and the keys the sheets edit.
struct Services {
    std::shared_ptr<Model> controller =
        std::make_shared<Model>(QStringList{CVLPlaybackParamsProvider::panModesKey, "musicPan", "musicGain"});
    Services()
    {
        controller->set(CVLPlaybackParamsProvider::panModesKey,
                        QVariantList{QVariantMap{{"name", "Balance"}}, QVariantMap{{"name", "Balance (Mono)"}},
                                     QVariantMap{{"name", "Pan"}}});
        // The lambda keeps its own reference to the controller, so the model lives for as long as
        // the provider is installed, whatever happens to this struct.
        PanGainKnobServices::setPlaybackControllerProvider([c = controller] { return pf::ObjectRef(c); });
    }
    // An empty provider clears the installation, so a later test can find the controller
    // registered elsewhere. Services has to be declared before the knobs for it to outlast them.
    ~Services() { PanGainKnobServices::setPlaybackControllerProvider({}); }
};

using Ranges = controlstest::PlaybackRangesStub;

QStringList titles(const QMenu *menu)
{
    QStringList list;
    // Separators have no text of their own, so a dash marks their place and the comparison covers
    // their position too.
    for (const QAction *a : menu->actions())
        list << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return list;
}

QAction *item(const QMenu *menu, const QString &title)
{
    for (QAction *a : menu->actions())
        if (a->text() == title)
            return a;
    // Callers use the result at once, so the title must match the entry's text to the last sign
    // and dot, as in \"Set Pan...\" or \"-6.0dB\".
    return nullptr;
}

TEST(PanKnob, MenuPresetsAndModes)
{
    Services services;
    PanKnobSlider knob;
    ASSERT_NE(knob.menu(), nullptr);
    EXPECT_EQ(knob.menu()->title(), QStringLiteral("Pan"));
    EXPECT_EQ(titles(knob.menu()), (QStringList{"Center", "Left", "Right", "Set Pan..."}));
    EXPECT_EQ(knob.knobSliderTypeEnum(), PractyxKnobSlider::PanOverlay);

    knob.setShowEffects(true);
    // The second call must not add the separator and the modes again.
    knob.setShowEffects(true);
    EXPECT_EQ(titles(knob.menu()),
              (QStringList{"Center", "Left", "Right", "Set Pan...", "—", "Balance", "Balance (Mono)", "Pan"}))
        << "added once";
    knob.setPanMode(1);
    const QList<QAction *> modes = knob.panModeMenuItems();
    ASSERT_EQ(modes.size(), 3);
    EXPECT_EQ((QList<bool>{modes[0]->isChecked(), modes[1]->isChecked(), modes[2]->isChecked()}),
              (QList<bool>{false, true, false}));
    knob.setShowEffects(false);
    EXPECT_EQ(titles(knob.menu()), (QStringList{"Center", "Left", "Right", "Set Pan..."})) << "items and separator go";

    // Tags outside 0 … 2 select mode 0.
    for (const int tag : {2, 3, -1, 7}) {
        SCOPED_TRACE(tag);
        QAction stray;
        stray.setData(tag);
        // Mode 1 is set before each tag because neither expected result is 1; a handler that did
        // nothing would be noticed for 0 as well as for 2.
        knob.setPanMode(1);
        knob.panModeMenuItemSelected(&stray);
        EXPECT_EQ(knob.panMode(), tag == 2 ? 2 : 0);
    }
    knob.setNilValueForKey("panMode");
    EXPECT_EQ(knob.panMode(), 0);
    knob.setEnabled(false);
    EXPECT_EQ(knob.menuForEvent(), nullptr) << "no menu while disabled";
}

TEST(PanKnob, PresetsAndModesAreWrittenBackAndFollowTheModel)
{
    Services services;
    auto model = std::make_shared<Model>(QStringList{"pan", "mode", "mono"});
    model->set("pan", 0.3);
    model->set("mode", 0);
    PanKnobSlider knob;
    ASSERT_TRUE(knob.bind("value", model, "pan"));
    ASSERT_TRUE(knob.bind("panMode", model, "mode"));
    ASSERT_TRUE(knob.bind("mono", model, "mono")) << "accepted as a name";
    model->set("mono", true);

    item(knob.menu(), "Left")->trigger();
    // The trigger passes its value to the model and leaves the knob alone, so the old 0.3 is still
    // there right after it. The wait that follows runs the event loop until the model has reported
    // back.
    EXPECT_EQ(knob.doubleValue(), 0.3) << "the knob waits for the model";
    ASSERT_TRUE(pftest::spinUntil([&] { return knob.doubleValue() == -1.0; }));
    EXPECT_EQ(model->get("pan").toDouble(), -1.0);
    item(knob.menu(), "Right")->trigger();
    ASSERT_TRUE(pftest::spinUntil([&] { return knob.doubleValue() == 1.0; }));
    item(knob.menu(), "Center")->trigger();
    ASSERT_TRUE(pftest::spinUntil([&] { return knob.doubleValue() == 0.0; }));

    // The mode entries exist while the effects are shown, so this has to come before the third one
    // is picked.
    knob.setShowEffects(true);
    knob.panModeMenuItems()[2]->trigger();
    ASSERT_TRUE(pftest::spinUntil([&] { return knob.panMode() == 2; }));
    EXPECT_EQ(model->get("mode").toUInt(), 2u);
    EXPECT_TRUE(knob.panModeMenuItems()[2]->isChecked());
    model->set("mode", QVariant());
    EXPECT_EQ(knob.panMode(), 0) << "a nil mode is 0";
}

TEST(MixKnobs, SnapWindowsIncludeBothEnds)
{
    Services services;
    PanKnobSlider pan;
    GainKnobSlider gain;
    gain.setMinValue(-96);
    gain.setMaxValue(24);
    const struct {
        PractyxKnobSlider *knob;
        double value;
        bool snaps;
    } rows[] = {
        {&pan, 0.05, true}, {&pan, -0.05, true}, {&pan, 0.0500001, false},  {&pan, -0.051, false},
        {&gain, 1.5, true}, {&gain, -1.5, true}, {&gain, 1.5000001, false}, {&gain, -1.6, false},
    };
    // The call does two things: it says whether the value snapped, and it sets the knob, to 0 when
    // it did and to the given value when not. The window's edge is inside here, so 0.05 and 1.5
    // snap; the base knob's drag treats its edge as outside.
    for (const auto &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(row.knob == &pan ? "pan" : "gain").arg(row.value).toStdString());
        EXPECT_EQ(row.knob->didSnapForValueUpdate(row.value), row.snaps);
        EXPECT_EQ(row.knob->doubleValue(), row.snaps ? 0.0 : row.value);
    }
}

TEST(GainKnob, MenuOfGainTextsAndPresets)
{
    Services services;
    GainKnobSlider knob;
    knob.setMinValue(-96);
    knob.setMaxValue(24);
    EXPECT_EQ(knob.menu()->title(), QStringLiteral("Gain"));
    EXPECT_EQ(titles(knob.menu()), (QStringList{"+12.0dB", "+6.0dB", "+3.0dB", "0.0dB", "-3.0dB", "-6.0dB", "-12.0dB",
                                                "-24.0dB", "-48.0dB", "Muted", "—", "Set Gain..."}));
    EXPECT_EQ(knob.numberOfTickMarks(), 21);
    EXPECT_EQ(knob.knobSliderTypeEnum(), PractyxKnobSlider::GainOverlay);
    // The minimum was set after the knob was built, so the muted entry has to follow the range and
    // not keep the value from construction.
    EXPECT_EQ(item(knob.menu(), "Muted")->data().toDouble(), -96);
    item(knob.menu(), "-6.0dB")->trigger();
    EXPECT_EQ(knob.doubleValue(), -6) << "unbound: its own value at once";
}

TEST(GainKnob, ZeroDecibelsStaysAtTheTop)
{
    Services services;
    GainKnobSlider knob;
    knob.resize(50, 50);
    knob.setMinValue(-96);
    knob.setMaxValue(24);
    EXPECT_DOUBLE_EQ(knob.effectiveGap(), 3 * M_PI / 4);
    // 0 dB lies at 96/120 = 0.8 of the range. Half the gap is 3π/8 and 0.8 of the 5π/4 arc is π;
    // with the half turn from the bottom that makes 2π + 3π/8, so a rotation of −3π/8, about
    // −1.178, brings 0 dB to the top.
    EXPECT_NEAR(knob.effectiveRotation(), -1.1780972450961724, 1e-12);
    knob.setMinValue(-60);
    knob.setMaxValue(12);
    // No value was set, so the angle is that of 0 dB. The added 4π keeps the sum positive, since
    // fmod takes the sign of its first argument.
    EXPECT_NEAR(std::fmod(knob.valueToRadians() + knob.effectiveRotation() + 4 * M_PI, 2 * M_PI), 0, 1e-6)
        << "value 0 dB plus the rotation is a whole turn";
    const double rotation = knob.effectiveRotation();
    // Minimum and maximum are now both −60, so there is no fraction to work out for 0 dB, and the
    // last rotation has to stay.
    knob.setMaxValue(-60);
    EXPECT_EQ(knob.effectiveRotation(), rotation) << "an empty range keeps the arc";

    // By pixels: the indicator's colour right above the centre at 0 dB, not at -48 dB.
    knob.setMaxValue(12);
    const QColor handle = knob.drawnHandleColor();
    const auto aboveCentre = [&](double value, qreal ratio) {
        knob.setDoubleValue(value);
        const QImage image = arttest::ownPixels(&knob, ratio);
        // Counts nearly opaque pixels in the handle's colour in a strip 2 points wide, from 4 to
        // 16 points above the centre of the 50-point knob.
        return arttest::countPixels(
            image, [&](const QColor &c) { return pftest::colorDistance(c, handle) < 60 && c.alpha() > 200; },
            QRectF(24, 9, 2, 12));
    };
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // The margin of 2 keeps a few stray pixels of a similar colour from deciding the result.
        EXPECT_GT(aboveCentre(0, ratio), aboveCentre(-48, ratio) + 2);
        // Pointing straight up sets 0 dB.
        knob.setDoubleValue(-30);
        // The point lies 20 points straight above the centre. In the range −60 to 12, 0 dB is
        // 60/72 of the way, about 0.833, and not one half as on a knob that is not rotated.
        EXPECT_NEAR(knob.mousePointToPercent(QPointF(25, 5)), 60.0 / 72.0, 1e-9);
    }
}

TEST(MixKnobSheets, TheFieldWritesTheControllersKeyPath)
{
    const controlstest::LocaleScope locale{QLocale(QLocale::C)};
    Services services;
    services.controller->set("musicPan", 0.0);
    const auto previous = pf::AlertPresenter::install(nullptr);
    QWidget main;
    main.show();
    PanKnobSlider knob(&main);
    knob.setPanKeyPath("musicPan");
    // Queued before the sheet opens, because the call that opens it does not return until the
    // sheet has ended. The block runs inside that wait, while the knob still has a running sheet.
    pf::DispatchQueue::main()->async([&] {
        SetPanWindowController *sheet = knob.runningSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->window()->objectName(), QStringLiteral("SetPanWindowController"));
        EXPECT_EQ(sheet->window()->windowModality(), Qt::WindowModal);
        // The pan formatter's text of the controller's value.
        EXPECT_EQ(sheet->field()->text(), QStringLiteral("Center"));
        // The field already shows \"Center\"; selecting it makes the typed number replace that
        // text.
        sheet->field()->selectAll();
        QTest::keyClicks(sheet->field(), QStringLiteral("0.25"));
        sheet->doneButtonPressed();
    });
    EXPECT_EQ(knob.setPanMenuItemSelected(), NSWindowController_CVLEnhancements::kModalResponseStop);
    // The sheet writes to the controller through the key path, not to the knob. The value is
    // waited for, as it need not be there when the call returns.
    EXPECT_TRUE(pftest::spinUntil([&] { return services.controller->get("musicPan").toDouble() == 0.25; }));

    GainKnobSlider gain(&main);
    gain.setGainKeyPath("musicGain");
    pf::DispatchQueue::main()->async([&] {
        ASSERT_NE(gain.runningSheet(), nullptr);
        QTest::keyClicks(gain.runningSheet()->field(), QStringLiteral("-6"));
        gain.runningSheet()->doneButtonPressed();
    });
    EXPECT_EQ(gain.setGainMenuItemSelected(), NSWindowController_CVLEnhancements::kModalResponseStop);
    EXPECT_TRUE(pftest::spinUntil([&] { return services.controller->get("musicGain").toDouble() == -6; }));
    pf::DispatchQueue::main()->async([&] { gain.runningSheet()->cancelButtonPressed(); });
    // Cancelling ends the wait as Done does, but the caller can tell them apart by the response.
    EXPECT_EQ(gain.setGainMenuItemSelected(), NSWindowController_CVLEnhancements::kModalResponseAbort);
    pf::AlertPresenter::install(previous);
}

// Nothing installed for the knobs: they reach the controller registered for
// the playback-parameter formatters, and the sheets' fields parse through the
// pan and gain formatters, in the user's locale and within the controller's
// ranges.
TEST(MixKnobSheets, WithoutAnInstallTheRegisteredControllerAndFormattersServe)
{
    // With German settings the decimal sign is a comma, both in the text shown and in what is
    // typed.
    const controlstest::LocaleScope locale{QLocale(QLocale::German, QLocale::Germany)};
    const auto ranges = std::make_shared<Ranges>();
    const auto controller =
        std::make_shared<Model>(QStringList{CVLPlaybackParamsProvider::panModesKey, "musicPan", "musicGain", "filePan",
                                            "linePan", "fileGainDb", "lineGainDb"});
    controller->set(CVLPlaybackParamsProvider::panModesKey, QVariantList{QVariantMap{{"name", "Balance"}}});
    controller->set("musicPan", -0.5);
    controller->set("musicGain", 0.0);
    CVLPlaybackParamsProvider::setShared(ranges, controller);
    const auto previous = pf::AlertPresenter::install(nullptr);
    // No Services object exists in this test, so the lookup finds no installed provider and falls
    // back to the controller registered with the formatters.
    EXPECT_EQ(PanGainKnobServices::playbackController(), pf::ObjectRef(controller));

    QWidget main;
    main.show();
    PanKnobSlider pan(&main);
    pan.setPanKeyPath("musicPan");
    pf::DispatchQueue::main()->async([&] {
        SetPanWindowController *sheet = pan.runningSheet();
        ASSERT_NE(sheet, nullptr);
        // The controller holds −0.5: the sign becomes the word and the amount gets two decimals.
        // The 0,75 typed below names no side and is read as positive.
        EXPECT_EQ(sheet->field()->text(), QStringLiteral("0,50 Left"));
        sheet->field()->selectAll();
        QTest::keyClicks(sheet->field(), QStringLiteral("0,75"));
        sheet->doneButtonPressed();
    });
    EXPECT_EQ(pan.setPanMenuItemSelected(), NSWindowController_CVLEnhancements::kModalResponseStop);
    EXPECT_TRUE(pftest::spinUntil([&] { return controller->get("musicPan").toDouble() == 0.75; }));

    GainKnobSlider gain(&main);
    gain.setGainKeyPath("musicGain");
    pf::DispatchQueue::main()->async([&] {
        ASSERT_NE(gain.runningSheet(), nullptr);
        QLineEdit *field = gain.runningSheet()->field();
        field->selectAll();
        // Above the controller's decibel range: clamped to its top.
        QTest::keyClicks(field, QStringLiteral("20 dB"));
        gain.runningSheet()->doneButtonPressed();
    });
    EXPECT_EQ(gain.setGainMenuItemSelected(), NSWindowController_CVLEnhancements::kModalResponseStop);
    EXPECT_TRUE(pftest::spinUntil([&] { return controller->get("musicGain").toDouble() == 12; }));

    pf::AlertPresenter::install(previous);
    // The registration is shared by the whole process; clearing it keeps this controller out of
    // later tests, and the lookup then has nothing left to return.
    CVLPlaybackParamsProvider::setShared(nullptr, nullptr);
    EXPECT_EQ(PanGainKnobServices::playbackController(), nullptr);
}

} // namespace
