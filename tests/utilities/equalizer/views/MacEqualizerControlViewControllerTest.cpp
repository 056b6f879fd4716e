// The selected band's value strip in a shown pane: which groups each band
// class shows, the steppers' enabling, units, and typed values.
#include "MacEqualizerControlViewController.h"
#include "CVLControlBindings.h"
#include "CVLControllers.h"
#include "CVLEqualizerFilter.h"
#include "CVLMacEqualizerControl.h"
#include "CVLMacEqualizerNumberFormatter.h"
#include "CVLMacStepper.h"
#include "EqualizerModeFixture.h"
#include "MacEqualizerViewController.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {
namespace striptest {

using eqmode::Mode;

// Puts a pane over the mode's music controller into a shown window. The members are destroyed in
// reverse order, so the window goes first and the mode, with its store, last.
struct Strip {
    Mode mode;
    std::shared_ptr<MacEqualizerViewController> pane = MacEqualizerViewController::create();
    QWidget window;

    explicit Strip(std::initializer_list<eqtest::Band> bands) : mode(bands)
    {
        pane->setEqualizerController(mode.music);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(pane->view());
        window.resize(960, 420);
        // The window has to be shown because isVisible() is true only when the ancestors are
        // visible too; the group checks depend on that.
        window.show();
        eqtest::settle();
    }
    MacEqualizerControlViewController &strip() const { return pane->eqControlViewController(); }
    void select(int i)
    {
        // value() gives null for an index outside the list, so select(-1) clears the selection.
        pane->controlManager().setSelectedControl(pane->controlManager().equalizerControls().value(i));
        eqtest::settle();
    }
    std::shared_ptr<CVLEqualizerFilter> band(int i) const { return mode.music->equalizerFilters().value(i); }
    // Types into a field and commits with Return.
    void type(QLineEdit *field, const QString &text)
    {
        // Return commits what the field holds. The old text is removed first, so an empty string
        // commits an emptied field and other text is not appended to the old value.
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        eqtest::settle();
    }
};

// Walks through four band classes that use different groups, with the state without a selection
// checked before and after.
TEST(MacEqualizerControlViewController, GroupsFollowTheBandClass)
{
    Strip s({{CVLEqualizerFilterTypeParametric, 100, 3},
             {CVLEqualizerFilterTypeResonantLowPass, 8000, 0},
             {CVLEqualizerFilterTypeLowShelf, 60, 2},
             {CVLEqualizerFilterTypeResonantHighShelf, 12000, 4}});
    MacEqualizerControlViewController &strip = s.strip();
    // No band: the values are hidden, the frequency stepper is off, delete does nothing.
    EXPECT_FALSE(strip.valuesContainerView()->isVisible());
    EXPECT_FALSE(strip.frequencyStepper()->isEnabled());
    // Pressed with no band selected: all four bands must still be there afterwards.
    strip.filterDelButtonPressed();
    eqtest::settle();
    EXPECT_EQ(s.mode.music->equalizerFilters().size(), 4);

    // Bands are named by their frequency. A label is compared only when its group is expected to
    // show, so it stays empty otherwise.
    struct Case {
        double hz;
        bool bandwidth, second, third;
        QString secondLabel, thirdLabel;
    };
    // The parametric band shows bandwidth and puts its gain in the third group. The resonant low
    // pass has only resonance and the low shelf only gain, both in the second group. The resonant
    // high shelf needs both groups, gain before resonance.
    const Case cases[] = {
        {100, true, false, true, {}, QStringLiteral("Gain")},
        {8000, false, true, false, QStringLiteral("Resonance"), {}},
        {60, false, true, false, QStringLiteral("Gain"), {}},
        {12000, false, true, true, QStringLiteral("Gain"), QStringLiteral("Resonance")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hz);
        const auto frequencies = eqtest::frequencies(*s.mode.music);
        // The index is looked up by frequency, so the test does not rely on the controller keeping
        // the bands in the order given above. It does rely on controls and bands sharing one
        // order.
        s.select(int(frequencies.indexOf(c.hz)));
        EXPECT_TRUE(strip.valuesContainerView()->isVisible());
        EXPECT_TRUE(strip.frequencyContainerView()->isVisible());
        EXPECT_EQ(strip.bandwidthContainerView()->isVisible(), c.bandwidth);
        EXPECT_EQ(strip.filter2ContainerView()->isVisible(), c.second);
        EXPECT_EQ(strip.filter3ContainerView()->isVisible(), c.third);
        EXPECT_TRUE(strip.frequencyStepper()->isEnabled());
        EXPECT_EQ(strip.bandwidthStepper()->isEnabled(), c.bandwidth);
        if (c.second) {
            EXPECT_EQ(strip.filterLabel2TextField()->text(), c.secondLabel);
        }
        if (c.third) {
            EXPECT_EQ(strip.filterLabel3TextField()->text(), c.thirdLabel);
        }
        EXPECT_EQ(strip.frequencyValueTextField()->text(),
                  CVLEqualizerFilter::formattedValue(c.hz, CVLEqualizerParameterFrequency));
    }
    s.select(-1);
    EXPECT_FALSE(strip.frequencyStepper()->isEnabled());
    // Hiding is polled and not checked at once, since it may last longer than the settle() in
    // select().
    ASSERT_TRUE(eqtest::settleUntil([&] { return !strip.valuesContainerView()->isVisible(); }));
}

// Follows values both ways between strip and band: units from the pop-up, changes made on the
// band, a stepper press, and an emptied field that falls back to the default.
TEST(MacEqualizerControlViewController, UnitsStepsAndAnEmptiedField)
{
    Strip s({{CVLEqualizerFilterTypeParametric, 1000, 3}});
    s.select(0);
    MacEqualizerControlViewController &strip = s.strip();
    // Starting from octaves makes the step to Q a real change; a combo box does not signal when
    // its current index is set again.
    strip.bandwidthPopUpButton()->setCurrentIndex(CVLEqualizerBandwidthUnitsOctaves);
    ASSERT_TRUE(eqtest::settleUntil([&] { return strip.formatter(1).parameter() == CVLEqualizerParameterOctaves; }));
    // Octaves to Q in the pop-up: the field shows the same band in Q.
    strip.bandwidthPopUpButton()->setCurrentIndex(CVLEqualizerBandwidthUnitsQ);
    // Formatter 1 belongs to the bandwidth field, 0 to the frequency and 3 to the third value. Its
    // parameter shows that the strip has taken over the new unit.
    ASSERT_TRUE(eqtest::settleUntil([&] { return strip.formatter(1).parameter() == CVLEqualizerParameterQ; }));
    EXPECT_EQ(s.band(0)->bandwidthUnits(), CVLEqualizerBandwidthUnitsQ);
    // The expected text is worked out from the band's own Q, so the test needs no conversion
    // formula.
    ASSERT_TRUE(eqtest::settleUntil([&] {
        return strip.bandwidthValueTextField()->text() ==
               CVLEqualizerFilter::formattedValue(s.band(0)->q(), CVLEqualizerParameterQ);
    }));

    // A change of the band reaches the fields.
    s.band(0)->setGain(-20);
    s.band(0)->setFrequency(1500);
    // Both fields are awaited together, because the strip may take up the two changes in separate
    // turns.
    ASSERT_TRUE(eqtest::settleUntil([&] {
        return strip.filterValue3TextField()->text() ==
                   CVLEqualizerFilter::formattedValue(-20, CVLEqualizerParameterGain) &&
               strip.frequencyValueTextField()->text() ==
                   CVLEqualizerFilter::formattedValue(1500, CVLEqualizerParameterFrequency);
    })) << strip.filterValue3TextField()->text().toStdString();

    // A stepper press writes the stepped value into the band.
    const double before = s.band(0)->frequency();
    // Only the direction is checked, not the size of the step; the field must then agree with
    // whatever frequency the band took.
    strip.frequencyStepper()->incrementButtonPressed();
    ASSERT_TRUE(eqtest::settleUntil([&] { return s.band(0)->frequency() > before; }));
    EXPECT_EQ(strip.frequencyValueTextField()->text(),
              CVLEqualizerFilter::formattedValue(s.band(0)->frequency(), CVLEqualizerParameterFrequency));

    // Each field's empty entry is its band value's default.
    s.band(0)->setGain(4);
    eqtest::settle();
    auto *control = static_cast<CVLMacEqualizerControl *>(s.pane->controlManager().selectedControl());
    // The defaults are compared with those the selected control reports, so the strip and the
    // graph cannot disagree about what an empty entry means.
    EXPECT_EQ(strip.formatter(0).valueDefault(), control->values().value(QStringLiteral("frequencyDefault")));
    EXPECT_EQ(strip.formatter(3).valueDefault(), control->values().value(QStringLiteral("param3Default")));
    // The gain was set to 4 above, which gives the field a value to lose when the empty entry is
    // committed.
    s.type(strip.filterValue3TextField(), QString());
    ASSERT_TRUE(eqtest::settleUntil([&] { return s.band(0)->gain() == s.band(0)->gainDefault(); }));

    // The emptied field shows the band's value again (still focused: without units).
    EXPECT_EQ(strip.filterValue3TextField()->text(),
              CVLEqualizerFilter::formattedValue(s.band(0)->gain(), CVLEqualizerParameterNone));
}

// Types text into the frequency field and checks three outcomes: taken as typed, held at the
// band's lowest frequency, or refused with an error.
TEST(MacEqualizerControlViewController, TypedValues)
{
    Strip s({{CVLEqualizerFilterTypeParametric, 1000, 3}});
    s.select(0);
    MacEqualizerControlViewController &strip = s.strip();
    struct Case {
        const char *text;
        double frequency; // 0: refused, nothing changes; -1: the band's lowest
    };
    // A k stands for a thousand, with or without Hz after it: 3.5kHz gives 3500. 1e999 is too
    // large for a double and nan is not a number, so both are refused, as is 2k2 with its digit
    // after the k. -5k does parse, as -5000, and ends at the lower limit.
    const Case cases[] = {{"2k", 2000}, {"440", 440}, {"3.5kHz", 3500}, {"abc", 0},
                          {"1e999", 0}, {"nan", 0},   {"2k2", 0},       {"-5k", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from 1000 Hz, so a refused entry is recognised by the frequency still
        // being 1000.
        s.band(0)->setFrequency(1000);
        s.band(0)->setGain(3);
        eqtest::settle();
        s.type(strip.frequencyValueTextField(), QString::fromLatin1(c.text));
        // Turns the table's markers into a frequency: -1 becomes the range's minimum, 0 the
        // untouched 1000, and a number such as 2000 stands for itself.
        const double expected = c.frequency == -1 ? s.band(0)->frequencyRange().min : c.frequency ? c.frequency : 1000;
        EXPECT_NEAR(s.band(0)->frequency(), expected, 1e-6);
        EXPECT_DOUBLE_EQ(s.band(0)->gain(), 3) << "nothing else changes";
        const bool refused = c.frequency == 0;
        // The error text must be there for a refused entry and absent otherwise; -5k, moved to the
        // limit, counts as accepted.
        EXPECT_EQ(!CVLControlBindings::forWidget(strip.frequencyValueTextField())->errorText().isEmpty(), refused);
        // The field is marked unmodified and sent Escape, so that the text of this case is not
        // carried into the next.
        strip.frequencyValueTextField()->setModified(false);
        QTest::keyClick(strip.frequencyValueTextField(), Qt::Key_Escape);
    }
}

} // namespace striptest
} // namespace
