/*
 * Looks up value transformers by name and checks what they give for ordinary, odd and missing
 * input. Most tests keep their cases in a table of rows and name the current row with
 * SCOPED_TRACE, so a failure points at its case and a new case is one more row. Expected pictures
 * are named as text and compared through isImageNamed(), while an invalid QVariant stands for "no
 * value" on both the input and the result side. The tests that change the default locale or the
 * application palette save it first and put it back at the end, since both are shared by the whole
 * process. Playlist icons need objects, not plain values, so that test uses a small keyed class
 * and a record store.
 */
#include "CVLValueTransformers.h"

#include "CVLBundleStrings.h"
#include "CVLMediaPlaylist.h"
#include "CVLPlaybackParamsRangeProcotol.h"
#include "IndexSet.h"
#include "NSImage_CVLEnhancements.h"

#include "../store/StoreRecordFixture.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

// Registers before each lookup, so a test also works when it runs alone or first; registering
// again must therefore stay harmless. Most callers use the result without a check, so the name has
// to be a registered one.
std::shared_ptr<CVLValueTransformer> named(const char *name)
{
    CVLValueTransformers::registerNamedTransformers();
    return CVLValueTransformer::valueTransformerForName(QString::fromLatin1(name));
}

// Adds the type to the text because some rows differ in nothing else: the number 3 gives "3 (int)"
// and the text gives "3 (QString)". An invalid value has no type name to append, hence the
// separate branch.
std::string describe(const QVariant &value)
{
    return value.isValid() ? value.toString().toStdString() + " (" + value.typeName() + ")" : std::string("nil");
}

// The image a transformer gives, compared with the named image.
bool isImageNamed(const QVariant &value, const QString &name)
{
    // Without this check a missing answer would turn into a null image, and two null images
    // compare equal, so a name that fails to load could pass as a match.
    if (value.typeId() != QMetaType::QImage)
        return false;
    // Compares the content of the images, so two names for the same picture cannot be told apart
    // here.
    return value.value<QImage>() == CVLValueTransformers::image(name);
}

// A playlist of the media-library bridge, as far as the icon cares.
class BridgePlaylist : public pf::Object {
    // The class has to supply classKeyTable(), defined below. The transformer cannot know this
    // local type, so it can reach the folder answer only by key.
    PF_KEY_TABLE
public:
    // Takes a QVariant and not a bool, so that a playlist can also give no answer at all.
    explicit BridgePlaylist(QVariant folder) : m_folder(std::move(folder)) {}
    QVariant isFolder() const { return m_folder; }

private:
    QVariant m_folder;
};

const pf::KeyTable &BridgePlaylist::classKeyTable()
{
    // Built once, on the first call, and kept for the life of the process, so the returned
    // reference stays valid. Extending the base table keeps the keys of pf::Object available.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable()).add("isFolder", &BridgePlaylist::isFolder);
    return table;
}

} // namespace

TEST(ValueTransformers, RegisteredUnderTheirClassNamesAndForwardOnlyButTwo)
{
    const QStringList names = CVLValueTransformers::transformerNames();
    // Adding or dropping a transformer changes this number as well.
    EXPECT_EQ(names.size(), 16);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // The temporary Latin-1 bytes live until the end of this statement, long enough for
        // named() to copy them into a QString.
        const auto transformer = named(name.toLatin1().constData());
        ASSERT_TRUE(transformer);
        const bool reversible =
            name == QLatin1String("OrderedSetValueTransformer") || name == QLatin1String("CVLAddOneToIndexTransformer");
        EXPECT_EQ(transformer->allowsReverseTransformation(), reversible);
    }
}

// The item images are the song images moved on by one: song status 3 and item status 4 both show
// "duplicate". Item status 1 is the exception, as song status 0 shows nothing. The tooltips follow
// the song numbering, so one number must not be carried from one column to the other.
TEST(ValueTransformers, StatusCodesInBothNumberings)
{
    struct Row {
        QVariant status;
        const char *itemImage; // library item numbering
        const char *songImage; // song numbering
        const char *tooltip;
    };
    // An empty string means that no value may come back. The last rows fix the input types: a
    // qint64 3 works like an int 3, but the text "3" gives nothing although QVariant could convert
    // it. Numbers beyond either end, such as -1 and 10, give nothing too.
    const Row rows[] = {
        {0, "", "", ""},
        {1, "icon_tunes_alltunes_small", "label_settings_icloud_mac", "Song Not Downloaded Message Mac"},
        {2, "label_settings_icloud_mac", "tabicon-song-drm-mac", "Song Is Protected Message"},
        {3, "tabicon-song-drm-mac", "duplicate", "Duplicate Song Detailed"},
        {4, "duplicate", "tabicon-song-drm-mac", "User denied access to media."},
        {5, "tabicon-song-drm-mac", "alert", "Unsupported File Type Message"},
        {6, "alert", "alert", "Song Not Found in Library Mac"},
        {7, "alert", "alert", "Song Missing from Local Drive"},
        {8, "alert", "alert", "Song Not Playable Message with Delete"},
        {9, "alert", "", ""},
        {10, "", "", ""},
        {-1, "", "", ""},
        {qint64(3), "tabicon-song-drm-mac", "duplicate", "Duplicate Song Detailed"},
        {QVariant(), "", "", ""},
        {QStringLiteral("3"), "", "", ""},
    };
    const auto itemImage = named("CVLMediaItemStatusImageTransformer");
    const auto songImage = named("CVLMILDStatusImageTransformer");
    const auto tooltip = named("CVLMILDStatusTooltipTransformer");
    for (const Row &row : rows) {
        SCOPED_TRACE(describe(row.status));
        // Sends one status through both image transformers, each checked against its own column.
        for (const auto &[transformer, name] :
             {std::pair{itemImage, row.itemImage}, std::pair{songImage, row.songImage}}) {
            const QVariant image = transformer->transformedValue(row.status);
            // For an empty name the result must be an invalid variant; a null image would not do.
            if (*name)
                EXPECT_TRUE(isImageNamed(image, QString::fromLatin1(name))) << name;
            else
                EXPECT_FALSE(image.isValid());
        }
        const QVariant tip = tooltip->transformedValue(row.status);
        // The row holds the key, not the wording, so the expected text comes from the string table
        // and the check does not depend on the language in use.
        const QString key = QString::fromLatin1(row.tooltip);
        if (*row.tooltip)
            EXPECT_EQ(tip, CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable")));
        else
            EXPECT_FALSE(tip.isValid());
    }
}

TEST(ValueTransformers, ShortLabelPairAlwaysDisagrees)
{
    const auto enabled = named("ShortLabelTextFieldEnabledValueTransformer");
    const auto hidden = named("ShortLabelTextFieldHiddenValueTransformer");
    struct Row {
        QVariant type;
        bool enabled;
    };
    // Types 1 and 2 alone enable the field. A double 2.0 counts as 2, while the text "1", a null
    // and a missing value count as not enabled and therefore hidden.
    const Row rows[] = {{0, false},
                        {1, true},
                        {2, true},
                        {3, false},
                        {4, false},
                        {5, false},
                        {-1, false},
                        {2.0, true},
                        {QVariant(), false},
                        {QStringLiteral("1"), false},
                        {pf::nullVariant(), false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(describe(row.type));
        EXPECT_EQ(enabled->transformedValue(row.type), QVariant(row.enabled));
        EXPECT_EQ(hidden->transformedValue(row.type), QVariant(!row.enabled));
    }
}

TEST(ValueTransformers, CountsOfCollectionsAndIndexSets)
{
    const auto array = named("CVLArrayIsNotEmptyTransformer");
    const auto indexes = named("CVLIndexSetIsNotEmptyTransformer");
    // Holds the single index 4, so the set is not empty.
    pf::IndexSet some;
    some.add(4);
    struct Row {
        const char *name;
        QVariant value;
        bool arrayNotEmpty;
        bool indexesNotEmpty;
    };
    // The index set is the one value that both transformers count; lists and maps count for the
    // array one alone. The number 3 is no collection, so it gives false and is not taken as a
    // count of three.
    const Row rows[] = {
        {"nil", QVariant(), false, false},
        {"empty list", QVariantList{}, false, false},
        {"list", QVariantList{1}, true, false},
        {"string list", QStringList{QStringLiteral("a")}, true, false},
        {"empty map", QVariantMap{}, false, false},
        {"map", QVariantMap{{QStringLiteral("a"), 1}}, true, false},
        {"empty index set", QVariant::fromValue(pf::IndexSet()), false, false},
        {"index set", QVariant::fromValue(some), true, true},
        {"a number", 3, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(array->transformedValue(row.value), QVariant(row.arrayNotEmpty));
        EXPECT_EQ(indexes->transformedValue(row.value), QVariant(row.indexesNotEmpty));
    }
}

TEST(ValueTransformers, OrderedSetAndIndexOffsetBothWays)
{
    const auto ordered = named("OrderedSetValueTransformer");
    const QVariantList set{QStringLiteral("b"), QStringLiteral("a"), 3};
    EXPECT_EQ(ordered->transformedValue(set), QVariant(set));
    EXPECT_EQ(ordered->reverseTransformedValue(set), QVariant(set));
    // An array with repeats makes a set of the first of each, in order.
    EXPECT_EQ(ordered->reverseTransformedValue(QVariantList{1, 2, 1, 3, 2}), QVariant(QVariantList{1, 2, 3}));
    EXPECT_FALSE(ordered->transformedValue(QVariant()).isValid());

    const auto offset = named("CVLAddOneToIndexTransformer");
    struct Row {
        qint64 index;
        qint64 shown;
    };
    // There is no clamp at zero: -1 is shown as 0, and 0 goes back to -1.
    for (const Row &row : {Row{0, 1}, Row{-1, 0}, Row{41, 42}}) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(offset->transformedValue(row.index).toLongLong(), row.shown);
        EXPECT_EQ(offset->reverseTransformedValue(row.shown).toLongLong(), row.index);
    }
    // The rows above pass qint64 values; this one passes a plain int.
    EXPECT_EQ(offset->reverseTransformedValue(0).toLongLong(), -1);
    // A missing index stays missing and does not become 1.
    EXPECT_FALSE(offset->transformedValue(QVariant()).isValid());
}

TEST(ValueTransformers, RangeEnds)
{
    const auto minimum = named("CVLRangeToMinValueTransformer");
    const auto maximum = named("CVLRangeToMaxValueTransformer");
    // A range may come as this struct or, below, as a list with the minimum first and the maximum
    // second. The integer 1 in the list comes out as the double 1.0, and text that looks like a
    // range gives nothing.
    const QVariant range = QVariant::fromValue(CVLPlaybackParamsRange{-24.9, 24.9});
    EXPECT_EQ(minimum->transformedValue(range), QVariant(-24.9));
    EXPECT_EQ(maximum->transformedValue(range), QVariant(24.9));
    EXPECT_EQ(minimum->transformedValue(QVariantList{1, 2.5}), QVariant(1.0));
    EXPECT_EQ(maximum->transformedValue(QVariantList{1, 2.5}), QVariant(2.5));
    EXPECT_FALSE(minimum->transformedValue(QVariant()).isValid());
    EXPECT_FALSE(maximum->transformedValue(QStringLiteral("1..2")).isValid());
}

TEST(ValueTransformers, DataToImage)
{
    const auto toImage = named("CVLNSDataToNSImageTransformer");
    // Width and height differ, so a swap of the two would show in the size check.
    QImage source(5, 3, QImage::Format_ARGB32);
    source.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    source.save(&buffer, "PNG");
    const QVariant image = toImage->transformedValue(png);
    ASSERT_EQ(image.typeId(), QMetaType::QImage);
    EXPECT_EQ(image.value<QImage>().size(), QSize(5, 3));
    struct Row {
        const char *name;
        QVariant data;
    };
    // Half a PNG must give no image, not a partly decoded one. The SVG is well formed and Qt can
    // read that format when its plugin is present, yet the transformer has to refuse it.
    const Row none[] = {
        {"damaged", png.left(png.size() / 2)},
        {"not an image", QByteArray("hello")},
        {"empty", QByteArray()},
        {"none", QVariant()},
        {"a vector image from outside", QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>")},
    };
    for (const Row &row : none) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(toImage->transformedValue(row.data).isValid());
    }
}

TEST(ValueTransformers, ControlTextColours)
{
    // Built directly instead of by name, so each object starts with no colours read or set.
    EnabledBoolToControlTextColor colours;
    const QColor enabled = QGuiApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    const QColor disabled = QGuiApplication::palette().color(QPalette::Disabled, QPalette::ButtonText);
    EXPECT_EQ(colours.transformedValue(true).value<QColor>(), enabled);
    EXPECT_EQ(colours.transformedValue(false).value<QColor>(), disabled);
    EXPECT_EQ(colours.transformedValue(QVariant()).value<QColor>(), disabled);
    EXPECT_EQ(colours.transformedValue(1).value<QColor>(), enabled);
    // Kept once read, whatever the palette does later.
    const QPalette saved = QGuiApplication::palette();
    // The order matters: the checks above have already made the object read its colours, so the
    // magenta set here must not reach it.
    QPalette changed = saved;
    changed.setColor(QPalette::Active, QPalette::ButtonText, Qt::magenta);
    QGuiApplication::setPalette(changed);
    EXPECT_EQ(colours.enabledTextColor(), enabled);
    // Has to come back before the test ends, or later tests in the process would see magenta
    // button text.
    QGuiApplication::setPalette(saved);
    // Set colours win.
    EnabledBoolToControlTextColor own;
    own.setEnabledTextColor(Qt::green);
    own.setDisabledTextColor(Qt::blue);
    EXPECT_EQ(own.transformedValue(true).value<QColor>(), QColor(Qt::green));
    EXPECT_EQ(own.transformedValue(false).value<QColor>(), QColor(Qt::blue));
}

TEST(ValueTransformers, PrettyDurationShowsMinutesAlways)
{
    // A default-constructed QLocale copies the current default, so this must stand before
    // setDefault().
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::C));
    const auto pretty = named("CVLPrettyDurationTransformer");
    struct Row {
        QVariant seconds;
        QVariant text;
    };
    // Fractions are cut, not rounded: 5.7 gives 00:05. 3725 is 3600 + 2 * 60 + 5, so 1:02:05 with
    // an unpadded hour. From a day on the form changes to days, hours and minutes: 90000 is 86400
    // + 3600, so "1d 01:00" means one day and one hour.
    const Row rows[] = {
        {5.7, QStringLiteral("00:05")},    {0, QStringLiteral("00:00")},        {65, QStringLiteral("01:05")},
        {3725, QStringLiteral("1:02:05")}, {90000, QStringLiteral("1d 01:00")}, {qint64(240), QStringLiteral("04:00")},
        {QVariant(), QVariant()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.seconds.toString().toStdString());
        EXPECT_EQ(pretty->transformedValue(row.seconds), row.text);
    }
    QLocale::setDefault(saved);
}

TEST(ValueTransformers, PlaylistIcons)
{
    const auto bridge = named("CVLImageForIMediaPlaylist");
    struct Row {
        const char *name;
        QVariant folder;
        const char *image;
    };
    // A playlist that gives no answer counts as an ordinary one, unlike a missing playlist, which
    // has no icon.
    const Row rows[] = {
        {"folder", true, "icon_tunes_folder"},
        {"playlist", false, "icon_itunes_playlists"},
        {"no answer", QVariant(), "icon_itunes_playlists"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto playlist = std::make_shared<BridgePlaylist>(row.folder);
        EXPECT_TRUE(isImageNamed(bridge->transformedValue(pf::toVariant(playlist)), QString::fromLatin1(row.image)));
    }
    EXPECT_FALSE(bridge->transformedValue(QVariant()).isValid());

    const auto stored = named("CVLImageForCVLMediaPlaylist");
    // Declared outside the loop so that the context outlives the playlists created in it.
    recordtest::Store store;
    for (int type = 0; type <= 8; ++type) {
        SCOPED_TRACE(type);
        auto playlist =
            CVLMediaPlaylist::createPlaylistOfType(type, QStringLiteral("x"), nullptr, QVariant(), store.context);
        ASSERT_TRUE(playlist);
        const QVariant icon = stored->transformedValue(pf::toVariant(playlist));
        // The group type is the one that has no icon; the others must match the name that the
        // playlist class gives for their type.
        if (type == CVLMediaPlaylistTypeGroup)
            EXPECT_FALSE(icon.isValid());
        else
            EXPECT_TRUE(isImageNamed(icon, CVLMediaPlaylist::iconNameForPlaylistType(type)));
    }
    EXPECT_FALSE(stored->transformedValue(QVariant()).isValid());
}

TEST(ValueTransformers, EveryImageNameResolvesAtBothRatios)
{
    // These are the fixed names that the status and playlist tables above expect; a new name there
    // belongs here too.
    QStringList names = {QStringLiteral("icon_tunes_alltunes_small"),
                         QStringLiteral("label_settings_icloud_mac"),
                         QStringLiteral("tabicon-song-drm-mac"),
                         QStringLiteral("duplicate"),
                         QStringLiteral("alert"),
                         QStringLiteral("icon_tunes_folder"),
                         QStringLiteral("icon_itunes_playlists")};
    // Makes no exception for the group type: its name must resolve even though the transformer
    // gives no icon for it.
    for (int type = 0; type <= 8; ++type)
        names << CVLMediaPlaylist::iconNameForPlaylistType(type);
    for (const QString &name : names) {
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(name.toStdString() + " at " + std::to_string(ratio));
            const QImage image = NSImage_CVLEnhancements::imageNamed(name, QSizeF(), ratio);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.devicePixelRatio(), ratio);
            // This size is the pixel size divided by the ratio, so 32 pixels at ratio 2 count as
            // 16.
            EXPECT_FALSE(image.deviceIndependentSize().isEmpty());
        }
    }
}
