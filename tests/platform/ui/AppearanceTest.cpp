/*
 * Checks how Appearance derives light or dark and the accent colour, and when it reports a change.
 * The palette of QApplication is the base, an override wins over it, and a PaintScope replaces the
 * answer for as long as it lives. Palette and override changes reach observers as the key
 * "effectiveAppearance" and, for the palette, closures registered with observe; paint scopes stay
 * silent. All of this is state shared by the whole process, so the fixture resets it around each
 * test.
 */
#include "Appearance.h"
#include "GuiSupport.h"

#include <QApplication>
#include <QObject>
#include <gtest/gtest.h>

using pf::ui::Appearance;
using pf::ui::AppearanceKind;

namespace {

// Every test starts and ends in the fixed light look without an override.
class AppearanceTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // TearDown runs even after a failed assertion, so an override or palette left behind by one
    // test cannot leak into the next.
    static void reset()
    {
        Appearance::setOverride(std::nullopt);
        pftest::useFixedLook(AppearanceKind::Light);
    }
};

// Starts from the fixed light palette so that only these two roles differ between rows; setColor
// without a colour group sets the role for all groups.
QPalette windowAndText(QColor window, QColor text)
{
    QPalette p = pftest::fixedPalette(AppearanceKind::Light);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    return p;
}

TEST_F(AppearanceTest, DarkWhenTheWindowIsDarkerThanItsText)
{
    struct Row {
        const char *name;
        QPalette palette;
        AppearanceKind expected;
    };
    // Equal lightness counts as light: the window has to be strictly darker than its text to be
    // dark. The coloured row shows that the rule is not limited to greys.
    const Row rows[] = {
        {"fixed light", pftest::fixedPalette(AppearanceKind::Light), AppearanceKind::Light},
        {"fixed dark", pftest::fixedPalette(AppearanceKind::Dark), AppearanceKind::Dark},
        {"black on white", windowAndText(Qt::white, Qt::black), AppearanceKind::Light},
        {"white on black", windowAndText(Qt::black, Qt::white), AppearanceKind::Dark},
        {"equal lightness", windowAndText(QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80)), AppearanceKind::Light},
        {"dark blue window, yellow text", windowAndText(QColor(0x10, 0x10, 0x40), Qt::yellow), AppearanceKind::Dark},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QApplication::setPalette(row.palette);
        EXPECT_EQ(Appearance::kind(), row.expected);
        EXPECT_EQ(Appearance::name(),
                  row.expected == AppearanceKind::Dark ? pf::ui::kAppearanceNameDarkAqua : pf::ui::kAppearanceNameAqua);
        // The accent is the Highlight role of the Active group, whichever kind the palette gives.
        EXPECT_EQ(Appearance::accentColor(), row.palette.color(QPalette::Active, QPalette::Highlight));
    }
}

TEST_F(AppearanceTest, EveryPaletteChangeIsAnnouncedToObserversAndClosures)
{
    auto appearance = Appearance::shared();
    auto recorder = pftest::AnnouncementRecorder::watch(appearance, {QStringLiteral("effectiveAppearance")});
    int calls = 0;
    QString nameSeen;
    auto context = std::make_unique<QObject>();
    // The context object bounds the closure's life. It is declared after the locals captured by
    // reference, so it is destroyed before them and the closure cannot run on dead variables.
    Appearance::observe(context.get(), [&] {
        ++calls;
        nameSeen = Appearance::name();
    });

    QApplication::setPalette(pftest::fixedPalette(AppearanceKind::Dark));
    // Checked straight after setPalette with no waiting in between, so the report has to arrive
    // before that call returns.
    EXPECT_EQ(recorder->count(QStringLiteral("effectiveAppearance")), 1);
    EXPECT_EQ(recorder->changes().back().value(pf::kKeyValueChangeNewKey).toString(), pf::ui::kAppearanceNameDarkAqua);
    EXPECT_EQ(calls, 1);
    // The name was read inside the closure, which proves that Appearance already gives the new
    // answer when observers are called.
    EXPECT_EQ(nameSeen, pf::ui::kAppearanceNameDarkAqua);

    // Light stays light, but the accent moved: still a report.
    QPalette accentOnly = pftest::fixedPalette(AppearanceKind::Light);
    accentOnly.setColor(QPalette::Highlight, Qt::red);
    QApplication::setPalette(accentOnly);
    EXPECT_EQ(recorder->count(QStringLiteral("effectiveAppearance")), 2);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Appearance::accentColor(), QColor(Qt::red));

    // A closure whose context is gone is not called.
    context.reset();
    QApplication::setPalette(pftest::fixedPalette(AppearanceKind::Dark));
    EXPECT_EQ(calls, 2);
    // The recorder does not depend on the destroyed context, so it hears the third change while
    // the closure's count stays at 2.
    EXPECT_EQ(recorder->count(QStringLiteral("effectiveAppearance")), 3);
}

TEST_F(AppearanceTest, OverrideWinsOverThePaletteAndAnnouncesOnlyRealChanges)
{
    auto recorder = pftest::AnnouncementRecorder::watch(Appearance::shared(), {QStringLiteral("effectiveAppearance")});
    Appearance::setOverride(AppearanceKind::Dark);
    EXPECT_TRUE(Appearance::isDark());
    EXPECT_EQ(recorder->total(), 1);
    Appearance::setOverride(AppearanceKind::Dark);
    EXPECT_EQ(recorder->total(), 1) << "the same override again changes nothing";

    // A palette change under the override is reported, the override still holds.
    QApplication::setPalette(pftest::fixedPalette(AppearanceKind::Light));
    EXPECT_TRUE(Appearance::isDark());

    // The palette underneath is light by now, so dropping the override turns the answer from dark
    // to light, and that change is announced too.
    Appearance::setOverride(std::nullopt);
    EXPECT_FALSE(Appearance::isDark());
    EXPECT_EQ(recorder->changes().back().value(pf::kKeyValueChangeNewKey).toString(), pf::ui::kAppearanceNameAqua);
}

TEST_F(AppearanceTest, PaintScopesNestAndAnnounceNothing)
{
    auto recorder = pftest::AnnouncementRecorder::watch(Appearance::shared(), {QStringLiteral("effectiveAppearance")});
    // Read before any scope exists, so it is the palette's own accent to compare with later.
    const QColor lightAccent = Appearance::accentColor();
    {
        Appearance::PaintScope dark(AppearanceKind::Dark, Qt::green);
        EXPECT_TRUE(Appearance::isDark());
        EXPECT_EQ(Appearance::accentColor(), QColor(Qt::green));
        {
            // The inner scope does not inherit green from the outer one. When it ends, the outer
            // scope's dark and green must come back, which is why the blocks matter here.
            Appearance::PaintScope light(AppearanceKind::Light);
            EXPECT_FALSE(Appearance::isDark());
            EXPECT_EQ(Appearance::accentColor(), lightAccent) << "a scope without accent keeps the palette's";
        }
        EXPECT_TRUE(Appearance::isDark());
        EXPECT_EQ(Appearance::accentColor(), QColor(Qt::green));
    }
    EXPECT_FALSE(Appearance::isDark());
    // The recorder was watching throughout, so zero covers entering and leaving both scopes.
    EXPECT_EQ(recorder->total(), 0);
}

} // namespace
