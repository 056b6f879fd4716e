// Preset management through the controller: the basis state the views show,
// storing with its refusals, renaming, removing, keeping matching equalizers
// in step, and preset pictures.
#include "EqualizerControllerFixture.h"
#include "QtPrinters.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>
#include <zlib.h>

using namespace eqtest;

namespace {

// Keeps the order of the list, so a comparison also shows whether a preset was moved to the end or
// left in its place.
QStringList names(const CVLConfigData &config)
{
    QStringList out;
    for (const auto &p : config.equalizerPresets())
        out << p->name();
    return out;
}

// Groups the three answers the views read, so one comparison covers them together and a failure
// prints the whole state.
struct State {
    QString text;
    bool unsaved, saveEnabled;
    bool operator==(const State &) const = default;
};

State stateOf(const EqualizerController &c)
{
    return {c.equalizerPresetAsString(), c.equalizerPresetUnsaved(), c.equalizerPresetSaveEnabled()};
}

// The test library finds this function by the type of its argument, so it has to stay in the same
// namespace as State.
void PrintTo(const State &s, std::ostream *os)
{
    *os << '{' << s.text.toStdString() << ", unsaved " << s.unsaved << ", save " << s.saveEnabled << '}';
}

} // namespace

// Each case starts from an empty equalizer without a basis, loads one of two presets, applies its
// step and compares the state. The star in the text marks a modified basis; saving is enabled only
// where that basis is a user preset.
TEST(EqualizerPresets, BasisStateForTheViews)
{
    const struct {
        const char *what;
        bool userPreset;
        std::function<void(EqualizerController &)> step;
        State expected;
    } cases[] = {
        {"a loaded predefined preset matches", false, [](EqualizerController &) {}, {"Rock", false, false}},
        {"a gain change marks it modified, not savable",
         false,
         [](EqualizerController &c) { c.equalizerFilters().first()->setGain(-2); },
         {"Rock*", true, false}},
        {"a modified user preset may be saved",
         true,
         [](EqualizerController &c) { c.equalizerFilters().first()->setGain(-2); },
         {"Mine*", true, true}},
        {"setting the gain back matches again",
         true,
         [](EqualizerController &c) {
             c.equalizerFilters().first()->setGain(-2);
             // The first change is let through before the second, so the equalizer really passes
             // through the modified state. 4 is the gain the preset holds for this band, so the
             // bands are equal again afterwards.
             settle();
             c.equalizerFilters().first()->setGain(4);
         },
         {"Mine", false, false}},
        {"adding a band leaves the basis",
         true,
         [](EqualizerController &c) { c.equalizerFilterAdd(0, 3000, 1); },
         {"None", true, false}},
        {"no basis and no bands is not unsaved",
         true,
         [](EqualizerController &c) {
             // Removing the first band twice empties the list, as the second band has become the
             // first by then. The basis is gone, and with no bands left there is nothing to save.
             c.equalizerFilterRemove(c.equalizerFilters().first());
             c.equalizerFilterRemove(c.equalizerFilters().first());
         },
         {"None", false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // The two presets differ only in the gain of the second band, 2 against 3, so neither
        // holds the other's bands.
        f.preset(QStringLiteral("Rock"), false, {{0, 100, 4}, {8, 8000, 2}});
        f.preset(QStringLiteral("Mine"), true, {{0, 100, 4}, {8, 8000, 3}});
        const auto controller = f.controller();
        const auto data = f.equalizer({});
        controller->setEqualizerData(data);
        settle();
        EXPECT_EQ(stateOf(*controller), (State{"None", false, false}));
        controller->equalizerLoadPresetNamed(c.userPreset ? "Mine" : "Rock");
        settle();
        // Makes sure that the step starts from a matching equalizer; otherwise a state expected
        // after a change could have been there before it.
        EXPECT_TRUE(data->presetMatches().toBool());
        c.step(*controller);
        settle();
        EXPECT_EQ(stateOf(*controller), c.expected);
    }
}

// The stages share one fixture and build on each other: the refusals must leave the list as it
// was, the overwrite changes its order, and the later checks count on the presets added so far.
// Moving a stage changes what the following ones should expect.
TEST(EqualizerPresets, StoringAndItsRefusals)
{
    Fixture f;
    f.preset(QStringLiteral("Rock"), false, {{0, 100, 4}});
    f.preset(QStringLiteral("Mine"), true, {{0, 200, 1}});
    const auto controller = f.controller();
    const auto data = f.equalizer({{0, 300, 2}});
    controller->setEqualizerData(data);
    settle();

    const struct {
        const char *what;
        QString name;
        // Flag 1 permits overwriting. It helps with a user preset's name, but not with that of a
        // predefined one, which is refused even with the flag set.
        quint64 flags;
        QString domain;
        qint64 code;
        QString reason;
        // Holds the flag that would let the same call succeed, so only the refusal that can be
        // overridden has it. For the other two the entry is missing, which reads as an empty
        // variant.
        QVariant flagsEntry;
    } refusals[] = {
        {"a blank name", "", 0, kCVLEqualizerPresetFatalError, 2, "Preset name string cannot be blank.", {}},
        {"a predefined preset's name",
         "Rock",
         1,
         kCVLEqualizerPresetFatalError,
         1,
         "The pre-defined preset named 'Rock' cannot be modified. Please choose a different name for your equalizer "
         "preset.",
         {}},
        {"a user preset's name without the overwrite flag", "Mine", 0, kCVLEqualizerPresetWarningError, 17,
         "A preset named 'Mine' already exists.", 1},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.what);
        // A new error for each case, so no domain, code or reason from the case before can satisfy
        // the checks.
        pf::Error error;
        EXPECT_FALSE(controller->equalizerStorePresetNamed(r.name, {}, nullptr, r.flags, &error));
        EXPECT_EQ(error.domain, r.domain);
        EXPECT_EQ(error.code, r.code);
        EXPECT_EQ(error.userInfo.value("reason").toString(), r.reason);
        EXPECT_EQ(error.userInfo.value("flags"), r.flagsEntry);
        EXPECT_EQ(names(*f.config), (QStringList{"Rock", "Mine"}));
    }

    // With the overwrite flag the old preset goes and the new one is appended.
    f.preset(QStringLiteral("Other"), true, {{0, 900, 1}});
    pf::Error error;
    ASSERT_TRUE(controller->equalizerStorePresetNamed("Mine", "my details", nullptr, 1, &error));
    EXPECT_EQ(names(*f.config), (QStringList{"Rock", "Other", "Mine"}));
    const auto mine = f.config->equalizerFindPresetNamed(QStringLiteral("Mine"));
    EXPECT_EQ(mine->details(), QStringLiteral("my details"));
    ASSERT_EQ(mine->equalizerFilters().size(), 1);
    // 300 is the frequency of the equalizer's band. The preset that was overwritten had 200, so
    // this shows that the bands were replaced along with the details.
    EXPECT_EQ(mine->equalizerFilters().first()->frequencyAsDouble(), 300);
    EXPECT_EQ(data->presetBasis(), QStringLiteral("Mine"));
    EXPECT_TRUE(data->presetMatches().toBool());
    EXPECT_FALSE(QImage::fromData(mine->image()).isNull());

    // Equal bands under another name are refused, naming the preset that has them.
    EXPECT_FALSE(controller->equalizerStorePresetNamed("Copy", {}, nullptr, 0, &error));
    EXPECT_EQ(error.domain, kCVLEqualizerPresetFatalError);
    EXPECT_EQ(error.code, 17);
    EXPECT_EQ(error.userInfo.value("reason").toString(),
              QStringLiteral("Preset 'Mine' already contains matching filter data."));

    // The next user-defined name fills the first gap.
    EXPECT_EQ(controller->equalizerPresetNextUserDefinedName(), QStringLiteral("User Defined Preset 1"));
    f.preset(QStringLiteral("User Defined Preset 1"), true, {});
    f.preset(QStringLiteral("User Defined Preset 3"), true, {{0, 50, 0}});
    // Numbers 1 and 3 are taken, so 2 comes next: the name is not built from the highest number or
    // from the count of presets.
    EXPECT_EQ(controller->equalizerPresetNextUserDefinedName(), QStringLiteral("User Defined Preset 2"));
    EXPECT_EQ(controller->equalizerPresetsCountNonModifiable(), 1);

    // Validating a name for the views.
    EXPECT_TRUE(controller->equalizerPresetValidNewName(mine, "Mine", &error));
    EXPECT_FALSE(controller->equalizerPresetValidNewName(nullptr, "Other", &error));
    EXPECT_EQ(error.code, 17);
    EXPECT_FALSE(controller->equalizerUpdatePreset(nullptr, "X", {}, 0, &error));
    EXPECT_EQ(error.code, 22);
}

TEST(EqualizerPresets, UpdatingTheBasisReachesMatchingEqualizersOnly)
{
    Fixture f;
    f.preset(QStringLiteral("Shared"), true, {{0, 100, 2}});
    // Three controllers load the same preset: one will save into it, one still matches it, and one
    // has been modified beforehand. Only the second may change along with the save.
    const auto a = f.controller(), b = f.controller(), modified = f.controller();
    const auto aData = f.equalizer({}), bData = f.equalizer({}), modifiedData = f.equalizer({});
    a->setEqualizerData(aData);
    b->setEqualizerData(bData);
    modified->setEqualizerData(modifiedData);
    for (const auto &c : {a, b, modified})
        c->equalizerLoadPresetNamed("Shared");
    settle();
    modified->equalizerFilters().first()->setGain(9);
    settle();
    // If this did not hold, the last equalizer would still match, and its gain would be expected
    // to follow the preset.
    ASSERT_FALSE(modifiedData->presetMatches().toBool());

    // A changes its band and saves it into the shared preset.
    a->equalizerFilters().first()->setGain(-7);
    settle();
    pf::Error error;
    // With true as the second argument the call only reports whether the update would be accepted.
    // The preset's gain is therefore still the 2 it was created with, although the equalizer
    // already has -7.
    EXPECT_TRUE(a->equalizerUpdatePresetBasisFromCurrentFiltersError(&error, true)) << "the precheck passes";
    EXPECT_EQ(f.config->equalizerFindPresetNamed(QStringLiteral("Shared"))->equalizerFilters().first()->gainAsDouble(),
              2)
        << "a precheck changes nothing";
    // The same call with false does the work: the preset takes A's band, and from there B, which
    // still matched the preset, takes -7 in turn.
    ASSERT_TRUE(a->equalizerUpdatePresetBasisFromCurrentFiltersError(&error, false));
    settle();
    EXPECT_EQ(gains(*b), QList<double>{-7}) << "a matching equalizer takes the preset's new bands";
    EXPECT_EQ(gains(*modified), QList<double>{9}) << "a modified one keeps its own";
    EXPECT_EQ(a->equalizerPresetAsString(), QStringLiteral("Shared"));
}

TEST(EqualizerPresets, RenamingAndRemovingTheBasis)
{
    Fixture f;
    const auto preset = f.preset(QStringLiteral("Old"), true, {{0, 100, 2}});
    f.preset(QStringLiteral("Taken"), true, {{0, 300, 2}});
    const auto c = f.controller();
    const auto data = f.equalizer({});
    c->setEqualizerData(data);
    c->equalizerLoadPresetNamed("Old");
    settle();
    pf::Error error;
    // The refused rename must leave the preset usable under its old name, since the accepted one
    // below works on the same object.
    EXPECT_FALSE(c->equalizerUpdatePreset(preset, "Taken", {}, 0, &error));
    EXPECT_EQ(error.code, 17);
    ASSERT_TRUE(c->equalizerUpdatePreset(preset, "New", "details", 0, &error));
    settle();
    EXPECT_EQ(data->presetBasis(), QStringLiteral("New")) << "the basis follows the rename";
    EXPECT_EQ(c->equalizerPresetAsString(), QStringLiteral("New"));
    EXPECT_EQ(preset->details(), QStringLiteral("details"));

    // Uses the new name, so the removal also shows that the preset can be found under it.
    c->equalizerRemovePresetNamed("New");
    settle();
    EXPECT_EQ(names(*f.config), QStringList{"Taken"});
    EXPECT_TRUE(data->presetBasis().isEmpty()) << "removal detaches the equalizer";
    EXPECT_FALSE(data->presetMatches().toBool());
    EXPECT_EQ(c->equalizerPresetAsString(), QStringLiteral("None"));
    // Removing the preset takes away the basis but not the sound: the gain of 2 that came from the
    // preset is still there.
    EXPECT_EQ(gains(*c), QList<double>{2}) << "the bands stay";
}

TEST(EqualizerPresets, AMatchingEqualizerIsReloadedFromItsBasisOnBinding)
{
    const struct {
        const char *what;
        // This flag alone decides where the bands come from; both cases start with the same
        // preset, the same basis and the same stored band.
        bool matches;
        QList<double> gains;
    } cases[] = {
        {"matching: the preset's current bands", true, {6}},
        {"not matching: its own bands", false, {3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.preset(QStringLiteral("P"), true, {{0, 200, 6}});
        // The stored gain of 3 differs from the preset's 6, so the result shows which of the two
        // was used.
        const auto data = f.equalizer({{0, 200, 3}});
        // The basis and the flag are set before binding, because the reload happens when the
        // controller takes the equalizer.
        data->setPresetBasis(QStringLiteral("P"));
        data->setPresetMatches(c.matches);
        const auto controller = f.controller();
        controller->setEqualizerData(data);
        settle();
        EXPECT_EQ(gains(*controller), c.gains);
        // The reload has to reach the equalizer's stored bands as well as the controller's. There
        // must still be one band, so the preset's band replaces the old one and is not added to
        // it.
        ASSERT_EQ(data->equalizerFilters().size(), 1);
        EXPECT_EQ(data->equalizerFilters().first()->gainAsDouble(), c.gains.first());
    }
}

TEST(EqualizerPresets, PicturesAre320By240Png)
{
    Fixture f;
    const auto preset = f.preset(QStringLiteral("Pic"), true, {{0, 100, 6}, {8, 6000, -12}});
    const auto controller = f.controller();
    // Here the controller works on the bands of a preset, not those of a song, and the picture it
    // draws is stored in that preset.
    controller->setEqualizerPreset(preset);
    controller->updateEqualizerPresetImage();
    const QByteArray png = preset->image();
    // These are the first four bytes of the PNG signature. The hex escape ends before the P, which
    // is no hex digit.
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    const QImage image = QImage::fromData(png, "PNG");
    EXPECT_EQ(image.size(), QSize(320, 240));
    EXPECT_EQ(preset->uiImage().size(), QSize(320, 240));
    // The curve is drawn: a band of +6 dB at 100 Hz lifts white pixels above the 0 dB line.
    bool white = false;
    // Searches the left 40 columns of the top 80 rows, the upper third of the picture, and stops
    // at the first hit. Only red and green are tested, both above 240.
    for (int x = 0; x < 40 && !white; ++x)
        for (int y = 0; y < 80 && !white; ++y)
            white = qRed(image.pixel(x, y)) > 240 && qGreen(image.pixel(x, y)) > 240;
    EXPECT_TRUE(white);
    // The background is the palette's preset gradient, its first colour at the top.
    const QColor top = EqualizerController::equalizerPresetBackgroundGradientColors().first();
    // A point one row down near the right edge, where the gradient is still close to its first
    // colour. The tolerance of 4 levels leaves room for the small step it has already made.
    const QColor corner = image.pixelColor(316, 1);
    EXPECT_NEAR(corner.red(), top.red(), 4);
    EXPECT_NEAR(corner.green(), top.green(), 4);
    EXPECT_NEAR(corner.blue(), top.blue(), 4);

    // The second element, a plain number, is not a filter description. A picture of full size must
    // come out in spite of it.
    const QImage fromList = EqualizerController::equalizerPresetImageForPListFilters(
        QVariantList{QVariantMap{{"type", 0}, {"frequency", 1000}, {"gain", 6}, {"bandwidthOctaves", 1}}, 5});
    EXPECT_EQ(fromList.size(), QSize(320, 240));

    // A picture that cannot be read is dropped and rendered again in the background.
    controller->setEqualizerPreset(nullptr);
    preset->setImage(QByteArray("not a picture"));
    // Asking for the picture is what brings the bad data to light. The first answer is empty,
    // because the replacement is not ready yet; hence the wait that follows.
    EXPECT_TRUE(preset->uiImage().isNull());
    EXPECT_TRUE(settleUntil([&] { return !QImage::fromData(preset->image()).isNull(); }));
}

namespace {

QByteArray gzipped(const QByteArray &plain)
{
    z_stream z{};
    // Adding 16 to the window size of 15 makes zlib write a gzip header and trailer in place of
    // its own. Level 9 compresses hardest, which suits a picture meant to inflate a great deal.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case for compressing the input in one call, and it needs the
    // stream to be set up already. With that much room a single deflate with Z_FINISH reaches the
    // end of the stream; the unused rest is cut off below.
    QByteArray out(int(deflateBound(&z, uLong(plain.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The save fails if the image library cannot write the format, so a missing format shows up
    // here and not as a confusing result in the test that uses the bytes.
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// A vector picture whose text repeats a shape `count` times: tiny once
// compressed, as large as one likes once inflated.
QByteArray svg(int count)
{
    QByteArray text = "<svg xmlns='http://www.w3.org/2000/svg' width='320' height='240'>";
    const QByteArray shape = "<rect x='1' y='1' width='10' height='10' fill='red'/>";
    // Reserves the final size at once, with 8 bytes to spare for the closing tag of 6. With 20,000
    // shapes the text is a little over a million bytes.
    text.reserve(text.size() + shape.size() * count + 8);
    for (int i = 0; i < count; ++i)
        text += shape;
    return text + "</svg>";
}

// A PNG that claims `width` × `height` in its header; what follows does not matter.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // Starts from a real PNG so that the signature and chunk layout are right. Width and height
    // stand at bytes 16 and 20, highest byte first: 30000 is written as 00 00 75 30.
    QByteArray png = encoded(QImage(4, 4, QImage::Format_RGB32), "PNG");
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    // The header chunk's check sum covers its type and data: a valid header.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(png.constData() + 12), 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

} // namespace

// Only the pictures the program draws (PNG of a sensible size) are decoded;
// anything else in the stored data is dropped and drawn afresh, so a picture
// from a settings file or backup is never inflated, nor kept to be decoded
// again at the next start.
TEST(EqualizerPresets, OnlySmallPngPicturesAreDecoded)
{
    QImage plain(320, 240, QImage::Format_RGB32);
    plain.fill(Qt::darkCyan);
    const struct {
        const char *what;
        QByteArray data;
        // True for the two pictures within the limits. The pair at the largest side and one pixel
        // beyond it pins the limit itself. The PNG cut at 40 bytes still has its whole header,
        // which ends at byte 33, so its size looks right and only its image data is missing.
        bool kept;
    } cases[] = {
        {"a PNG as drawn", encoded(plain, "PNG"), true},
        {"a PNG at the largest side",
         encoded(QImage(CVLEqualizerPreset::kMaximumImageSide, 8, QImage::Format_RGB32), "PNG"), true},
        {"an SVG", svg(10), false},
        {"a compressed SVG that inflates 1,000-fold", gzipped(svg(20000)), false},
        {"a JPEG", encoded(plain, "JPEG"), false},
        {"a PNG claiming 30,000 × 30,000", pngClaiming(30000, 30000), false},
        {"a PNG one pixel too wide",
         encoded(QImage(CVLEqualizerPreset::kMaximumImageSide + 1, 8, QImage::Format_RGB32), "PNG"), false},
        {"a cut PNG", encoded(plain, "PNG").left(40), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const auto preset = f.preset(QStringLiteral("Pic"), true, {{0, 100, 6}});
        const auto controller = f.controller(); // installs the renderer
        settle();
        preset->setImage(c.data);
        EXPECT_EQ(preset->uiImage().isNull(), !c.kept);
        if (c.kept) {
            // A picture that passes is kept byte for byte and is not encoded anew.
            EXPECT_EQ(preset->image(), c.data);
            continue;
        }
        // Compared with the data put in and not with an empty array, since the replacement may
        // already have been drawn by now.
        EXPECT_NE(preset->image(), c.data) << "the data is not kept";
        // The new picture is drawn in the background, so the test waits for it. Its size, 320 by
        // 240, is that of the pictures the program draws.
        EXPECT_TRUE(settleUntil([&] { return preset->uiImage().size() == QSize(320, 240); }))
            << "a picture is drawn in its place";
    }
}
