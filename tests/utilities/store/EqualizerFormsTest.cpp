// Stored equalizers, bands and presets in their dictionary forms: what is
// written, what survives a JSON round trip, how bands compare, what outside
// input is refused, the summary line, and the program's own preset list.
#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "NSData_HMAC.h"
#include "NotificationCenter.h"
#include "StoreRecordFixture.h"
#include "UserDefaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using recordtest::Store;

namespace {

// Goes through actual JSON text, so numbers return in whichever variant type Qt's reader picks
// rather than the one that was written. Code that passes with this input does not depend on the
// original type.
QVariantMap throughJson(const QVariantMap &dictionary)
{
    return QJsonDocument::fromJson(QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson())
        .object()
        .toVariantMap();
}

// Fills in all eleven keys of a band dictionary. Only the frequency varies, so two results with
// the same argument describe equal bands, and a test can override one key to make exactly one
// difference.
QVariantMap fullBand(double frequency)
{
    return {{"type", 0},
            {"bypass", false},
            {"frequency", frequency},
            {"frequencyLocked", true},
            {"bandwidthOctaves", 1.5},
            {"bandwidthLocked", false},
            {"bandwidthUnits", 1},
            {"gain", -6.5},
            {"gainLocked", false},
            {"resonance", 0.0},
            {"resonanceLocked", true}};
}

// The frequencies rise in steps of 100 Hz, starting at 100, so both a changed order and a cut-off
// list are visible in them: entry 9 has 900 Hz and entry 12 has 1200 Hz. A count of 0 gives an
// empty list.
QVariantList bandList(int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list << fullBand(100.0 * (i + 1));
    return list;
}

// Uses the reader that returns a plain double, so a band whose frequency was never set appears as
// 0 in the list.
QList<double> frequencies(const QList<CVLEqualizerFilterDataRef> &bands)
{
    QList<double> list;
    for (const auto &band : bands)
        list << band->frequencyAsDouble();
    return list;
}

} // namespace

TEST(EqualizerForms, DictionariesSurviveJsonAndReadBackEqual)
{
    Store store;
    auto equalizer = CVLEqualizerData::createInContext(store.context);
    equalizer->updateFromDictionary(QVariantMap{
        {"bypass", false}, {"presetBasis", "Bass Cut"}, {"presetMatches", true}, {"equalizerFilters", bandList(3)}});
    const QVariantMap written = equalizer->asDictionary();
    // QVariantMap keeps its keys sorted, so the expected names are in alphabetical order and not
    // in the order they were supplied.
    EXPECT_EQ(written.keys(), (QStringList{"bypass", "equalizerFilters", "presetBasis", "presetMatches"}));
    const QVariantMap band = written.value("equalizerFilters").toList().first().toMap();
    EXPECT_EQ(band.keys().size(), 11) << "the position is not part of the band dictionary";
    EXPECT_FALSE(band.contains("indexAsNumber"));

    auto again = CVLEqualizerData::createInContext(store.context);
    again->updateFromDictionary(throughJson(written));
    // Comparing whole dictionaries covers the equalizer's own values and its bands at once. The
    // loop below then checks the same bands through their own comparison.
    EXPECT_EQ(again->asDictionary(), written);
    ASSERT_EQ(again->equalizerFilters().size(), 3);
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_TRUE(again->equalizerFilters()[i]->isEqualToFilterData(*equalizer->equalizerFilters()[i]))
            << "band " << i;
    // The dictionary carries no position, so the third band can only have got its 2 from its place
    // in the list.
    EXPECT_EQ(again->equalizerFilters()[2]->index(), 2u);

    auto preset = CVLEqualizerPreset::createWithName("Mine", true, store.context);
    preset->updateFromDictionary(QVariantMap{{"name", "Mine"},
                                             {"details", "Mine too"},
                                             {"modifiable", true},
                                             {"advanced", false},
                                             {"image", "89504e47"},
                                             {"equalizerFilters", equalizer->equalizerFiltersAsPList()}});
    // The image travels as hexadecimal text, two digits to a byte: the eight digits here become
    // four bytes, and asDictionary writes the same digits back.
    EXPECT_EQ(preset->image(), QByteArray::fromHex("89504e47"));
    EXPECT_EQ(preset->asDictionary().value("image"), QVariant("89504e47"));
    EXPECT_FALSE(preset->asDictionaryNoImages().contains("image"));
    // The preset's bands were loaded from this equalizer's own list, so the two must match even
    // though they are separate records.
    EXPECT_TRUE(equalizer->matchesEqualizerPreset(*preset));

    auto copy = CVLEqualizerPreset::createWithName("x", true, store.context);
    copy->updateFromDictionary(throughJson(preset->asDictionary()));
    EXPECT_TRUE(copy->isEqualToPreset(*preset));
    EXPECT_TRUE(preset->isEqualToPList(throughJson(preset->asDictionary())));

    // A missing band list leaves no bands; anything but a map or an array changes nothing.
    again->updateFromDictionary(QVariantMap{{"bypass", true}});
    EXPECT_TRUE(again->equalizerFilters().isEmpty());
    // Each loader is given the wrong kind of value, a number where a map belongs and a map where a
    // list belongs. This differs from a map without the band key, which does clear the bands.
    equalizer->updateFromDictionary(QVariant(3));
    equalizer->equalizerFiltersLoadFromPList(QVariantMap());
    EXPECT_EQ(equalizer->equalizerFilters().size(), 3);
}

// Loading replaces the whole list. Entries beyond the ninth are dropped, while an entry that
// cannot be read still takes up its place, so the entries after it keep their positions: {4, 50
// Hz} gives {0, 50}, not {50}.
TEST(EqualizerForms, LoadingABandListKeepsAtMostNineBands)
{
    const struct {
        const char *what;
        QVariantList list;
        QList<double> frequencies;
    } cases[] = {
        {"twelve entries load the first nine", bandList(12), {100, 200, 300, 400, 500, 600, 700, 800, 900}},
        {"an empty list leaves no bands", {}, {}},
        {"an entry that is no dictionary gives a band of defaults", {QVariant(4), fullBand(50)}, {0, 50}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        auto equalizer = CVLEqualizerData::createInContext(store.context);
        equalizer->equalizerFiltersLoadFromPList(bandList(2));
        // Holds on to the two earlier bands so that they can still be asked about their state
        // after the equalizer has replaced them.
        const auto old = equalizer->equalizerFilters();
        equalizer->equalizerFiltersLoadFromPList(c.list);
        EXPECT_EQ(frequencies(equalizer->equalizerFilters()), c.frequencies);
        for (const auto &band : old)
            EXPECT_TRUE(band->isDeleted()) << "the replaced bands are deleted";
    }
}

// Bands can be compared with a dictionary or with another band, and both ways must give the same
// answer for the same values. Presets are compared by name, flags and bands, and there a missing
// flag has a different meaning from a missing band number.
TEST(EqualizerForms, BandsMatchWithinTheToleranceAndPresetsExactly)
{
    Store store;
    auto band = CVLEqualizerFilterData::createInContext(store.context);
    band->updateWithDictionary(fullBand(1000));
    auto other = CVLEqualizerFilterData::createInContext(store.context);
    // The band under test has 1000 Hz and a gain of -6.5. A gain of -6.505 is 0.005 away and still
    // equal, while -6.4939 is 0.0061 away and not. For the frequency the limit lies between 0.004
    // and 0.006 Hz. The type has no such margin.
    const struct {
        const char *what;
        QVariantMap changes;
        bool equal;
    } bandCases[] = {
        {"the same values", {}, true},
        {"frequency 0.004 Hz apart", {{"frequency", 1000.004}}, true},
        {"frequency 0.006 Hz apart", {{"frequency", 1000.006}}, false},
        {"gain just inside", {{"gain", -6.505}}, true},
        {"gain just outside", {{"gain", -6.4939}}, false},
        {"another type", {{"type", 7}}, false},
        {"a missing value counts as 0", {{"resonance", QVariant()}}, true},
    };
    for (const auto &c : bandCases) {
        SCOPED_TRACE(c.what);
        QVariantMap entry = fullBand(1000);
        for (auto it = c.changes.cbegin(); it != c.changes.cend(); ++it)
            entry.insert(it.key(), it.value());
        EXPECT_EQ(band->isEqualToPList(entry), c.equal);
        // The second band is reused, but every entry carries all eleven keys, so no value from the
        // previous case stays behind.
        other->updateWithDictionary(entry);
        EXPECT_EQ(band->isEqualToFilterData(*other), c.equal);
    }
    // Something other than a dictionary compares as unequal; it is not taken for a dictionary with
    // every value missing.
    EXPECT_FALSE(band->isEqualToPList(QVariantList()));
    // A shipped list gives no width in octaves or resonance where the band
    // works them out itself: the band in use still matches its entry, so a
    // start does not replace the shipped presets again.
    QVariantMap shipped = fullBand(1000);
    shipped.remove("bandwidthOctaves");
    shipped.remove("resonance");
    // The entry no longer says anything about the width, so 2.9 octaves must not count as a
    // difference. Against the full entry, which says 1.5, the same band has to fail.
    band->setBandwidthOctavesAsDouble(2.9);
    EXPECT_TRUE(band->isEqualToPList(shipped));
    EXPECT_FALSE(band->isEqualToPList(fullBand(1000))) << "a width the entry gives is compared";
    band->setBandwidthOctavesAsDouble(1.5);

    // Values this band lacks are not compared.
    auto sparse = CVLEqualizerFilterData::createInContext(store.context);
    sparse->updateWithDictionary(QVariantMap{{"frequency", 1000.0}});
    // The comparison is not symmetric: the band it is called on decides which values count. The
    // sparse band was given only a frequency, and 1000 Hz agrees. Asked the other way round, the
    // full band also compares its gain of -6.5, and the gain missing on the sparse side does not
    // match it.
    EXPECT_TRUE(sparse->isEqualToFilterData(*band));
    EXPECT_FALSE(band->isEqualToFilterData(*sparse));

    const struct {
        const char *what;
        QVariant storedAdvanced;
        QVariantMap entry;
        bool equal;
    } presetCases[] = {
        {"advanced 0 against an entry without it", false, {{"name", "P"}}, false},
        {"no advanced against an entry without it", {}, {{"name", "P"}}, true},
        {"no advanced against an entry with it", {}, {{"name", "P"}, {"advanced", true}}, true},
        {"advanced compared exactly", true, {{"name", "P"}, {"advanced", true}}, true},
        {"another name", {}, {{"name", "p"}}, false},
    };
    // What is stored in the preset decides whether "advanced" is compared. Unset, it is ignored,
    // even when the entry says true. Stored as false, it does not equal an entry without the key,
    // so here a missing value does not count as 0. Names are compared with their case, so "P" and
    // "p" differ.
    for (const auto &c : presetCases) {
        SCOPED_TRACE(c.what);
        auto preset = CVLEqualizerPreset::createWithName("P", true, store.context);
        // Creation set this flag to true, and the entries do not carry it. Clearing it leaves the
        // name and "advanced" to decide the result.
        preset->setModifiable(QVariant());
        preset->setAdvanced(c.storedAdvanced);
        QVariantMap entry = c.entry;
        entry.insert("equalizerFilters", QVariantList());
        EXPECT_EQ(preset->isEqualToPList(entry), c.equal);
    }
}

TEST(EqualizerForms, OutsideInputIsRefusedWhereItWouldHarm)
{
    Store store;
    auto band = CVLEqualizerFilterData::createInContext(store.context);
    const double inf = std::numeric_limits<double>::infinity();
    // Bad and good values are mixed in one dictionary on purpose of comparison: each is judged
    // separately, so the resonance of 2.0 must arrive although three other numbers are refused.
    // The out-of-range type and units come back limited by their readers, 14 as 11 and 5 as 0.
    band->updateWithDictionary(QVariantMap{{"frequency", std::nan("")},
                                           {"gain", inf},
                                           {"bandwidthOctaves", -inf},
                                           {"resonance", 2.0},
                                           {"type", 14},
                                           {"bandwidthUnits", 5}});
    // Asks for the stored variant, because the double reader returns 0 for an unset frequency and
    // could not tell "not set" from "set to 0".
    EXPECT_FALSE(band->frequency().isValid()) << "a non-finite number keeps the default";
    EXPECT_FALSE(band->gain().isValid());
    EXPECT_FALSE(band->bandwidthOctaves().isValid());
    EXPECT_EQ(band->resonanceAsDouble(), 2.0);
    EXPECT_EQ(band->typeAsEnum(), 11u);
    EXPECT_EQ(band->bandwidthUnitsAsEnum(), 0u);

    // Digits are taken in pairs from the left. A lone last digit is dropped, so "0aF" gives one
    // byte. A character that is no hexadecimal digit counts as 0 and keeps its place: "zz" becomes
    // 00 and "1g" becomes 10. QByteArray::fromHex skips such characters instead, so it would give
    // other bytes for the same text.
    const struct {
        const char *text;
        QByteArray data;
    } hexCases[] = {
        {"0aFf", QByteArray::fromHex("0aff")},
        {"0aF", QByteArray::fromHex("0a")},
        {"zz1g", QByteArray::fromHex("0010")},
        {"", QByteArray()},
    };
    for (const auto &c : hexCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NSData_HMAC::dataFromHexidecimalString(QString::fromLatin1(c.text)), c.data);
    }

    auto preset = CVLEqualizerPreset::createWithName("P", true, store.context);
    // The longest text that is still accepted. The limit counts digits, so the image has half as
    // many bytes.
    const QString limit(CVLEqualizerPreset::kMaximumImageHexLength, QLatin1Char('a'));
    preset->updateFromDictionary(QVariantMap{{"name", "P"}, {"image", limit}});
    EXPECT_EQ(preset->image().size(), limit.size() / 2);
    // One byte more than allowed. The preset still holds the image accepted just before, so the
    // empty result shows that oversized text clears the old image and does not merely leave it in
    // place.
    preset->updateFromDictionary(QVariantMap{{"name", "P"}, {"image", limit + "aa"}});
    EXPECT_TRUE(preset->image().isEmpty()) << "image text above the limit is dropped";
}

TEST(EqualizerForms, ChangesAreAnnouncedSynchronouslyWithTheirNotifier)
{
    Store store;
    auto band = CVLEqualizerFilterData::createInContext(store.context);
    QList<QVariantMap> seen;
    // Passing the band as the sender limits the observer to notifications from this one band.
    const auto observer = pf::NotificationCenter::defaultCenter().addObserverForName(
        CVLEqualizerFilterData::kChangeNotification, band.get(), {},
        [&](const pf::Notification &n) { seen << n.userInfo; });
    const auto notifier = std::make_shared<pf::Object>();
    // The change bits reach the observer as they were passed in. The notifier is included when
    // there is one; with a null notifier the key is left out altogether, so receivers have to test
    // for its presence.
    band->notifyOfChanges(0x104, notifier);
    band->notifyOfChanges(0x40, nullptr);
    band->updateWithDictionary(fullBand(300));
    band->updateWithDictionary(fullBand(300)); // nothing changes: nothing announced
    // The callback writes into a local list. The observer is removed before the ASSERT below,
    // which could otherwise return early and leave it registered with a reference to a list that
    // is gone.
    pf::NotificationCenter::defaultCenter().removeObserver(observer.get());
    // Two explicit calls and the first dictionary update make three; the second update finds the
    // same values and stays silent. The count is right without an event loop having run, which
    // means delivery happens inside the call.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].value("changes").toUInt(), 0x104u);
    EXPECT_EQ(seen[0].value("notifier").value<pf::ObjectRef>(), notifier);
    EXPECT_FALSE(seen[1].contains("notifier"));
    // An update from a dictionary does not say which values changed: it sets every bit of the
    // 32-bit mask.
    EXPECT_EQ(seen[2].value("changes").toUInt(), 0xFFFFFFFFu);
}

TEST(EqualizerForms, SummaryLineNamesTheBasisAndCountsTheBands)
{
    CVLBundleStrings::setPreferredLanguages({QStringLiteral("en")});
    Store store;
    auto config = store.insert<CVLConfigData>();
    auto preset = CVLEqualizerPreset::createWithName("Mine", true, store.context);
    // The basis is only a name, and the summary looks it up among the configuration's presets.
    // Without this step "Mine" would be treated like "Gone" in the table.
    EXPECT_OK(config->addEqualizerPresetsObject(preset));
    const struct {
        const char *what;
        bool bypass;
        QVariant basis;
        bool matches;
        int bands;
        const char *text;
    } cases[] = {
        {"bypassed whatever the bands", true, "Mine", true, 3, "Bypassed"},
        {"matching basis and three bands", false, "Mine", true, 3, "Mine, 3 filters"},
        {"changed basis", false, "Mine", false, 3, "Mine*, 3 filters"},
        {"no basis and one band", false, {}, false, 1, "One filter"},
        {"no basis and no bands", false, {}, false, 0, "None"},
        {"a basis and no bands", false, "Mine", true, 0, "Mine, "},
        {"a basis naming no stored preset", false, "Gone", true, 2, "2 filters"},
        {"a basis naming no stored preset and no bands", false, "Gone", true, 0, "None"},
    };
    // Bypass is decided first and hides everything else. Otherwise the line is the basis, a star
    // if the settings have moved away from it, and the number of bands: "Mine" with matches false
    // and three bands gives "Mine*, 3 filters". A basis that is not found is left out, so "Gone"
    // with two bands gives just "2 filters".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto equalizer = CVLEqualizerData::createInContext(store.context);
        equalizer->setBypass(c.bypass);
        // An unset variant turns into a null string here, which is how the cases without a basis
        // are set up.
        equalizer->setPresetBasis(c.basis.toString());
        equalizer->setPresetMatches(c.matches);
        equalizer->equalizerFiltersLoadFromPList(bandList(c.bands));
        EXPECT_EQ(equalizer->settingsDetailsWithConfigData(config.get()), QString::fromLatin1(c.text));
    }
    CVLBundleStrings::setPreferredLanguages({});
}

TEST(EqualizerForms, TheProgramsPresetListIsMergedAtEveryStart)
{
    // Lets the program load its own list into a store that exists only inside this lambda. What
    // comes out is plain variant data, so it stays usable after the store and its records are
    // gone.
    const QVariant shipped = [] {
        Store store;
        auto config = store.insert<CVLConfigData>();
        pf::UserDefaults::standardUserDefaults()->setBool(false, CVLConfigData::kEqualizerPresetsMergedDefaultsKey);
        EXPECT_FALSE(config->equalizerLoadPredefinedPresets()) << "the first start saves what it creates";
        QVariantList list;
        for (const auto &p : config->equalizerPresets())
            list << p->asDictionaryNoImages();
        return QVariant(list);
    }();
    const QVariantList list = shipped.toList();
    // Stops the test on a short list, because the first two entries are read by index further
    // down.
    ASSERT_GE(list.size(), 8);
    QSet<QString> names;
    for (const QVariant &entry : list) {
        const QVariantMap map = entry.toMap();
        SCOPED_TRACE(map.value("name").toString().toStdString());
        names.insert(map.value("name").toString());
        EXPECT_EQ(map.value("modifiable"), QVariant(false));
        const QVariantList bands = map.value("equalizerFilters").toList();
        EXPECT_GE(bands.size(), 1);
        EXPECT_LE(bands.size(), 9);
        // A missing frequency would read as 0 and fail the lower bound of 20 Hz. The width has
        // only an upper bound, so an entry that gives none, and thus reads as 0, passes.
        for (const QVariant &b : bands) {
            const QVariantMap band = b.toMap();
            EXPECT_GE(band.value("frequency").toDouble(), 20.0);
            EXPECT_LE(band.value("frequency").toDouble(), 20000.0);
            EXPECT_LE(std::fabs(band.value("gain").toDouble()), 24.0);
            EXPECT_LE(band.value("bandwidthOctaves").toDouble(), 5.0);
            EXPECT_GE(band.value("type").toInt(), 0);
            EXPECT_LE(band.value("type").toInt(), 10);
        }
    }
    // The set drops repeats, so equal sizes mean no name occurs twice. The presets are looked up
    // by name, and a repeated one would be ambiguous.
    EXPECT_EQ(names.size(), list.size()) << "names are unique";
    const QString first = list.first().toMap().value("name").toString();
    const QString second = list[1].toMap().value("name").toString();

    // A newer list: the first entry changed, the second gone.
    QVariantList newer = list;
    QVariantMap changed = newer.first().toMap();
    // The entry keeps its name and gets a single different band, so it must be recognised as the
    // same preset with new content.
    changed.insert("equalizerFilters", QVariantList{QVariantMap{{"type", 7}, {"frequency", 99.0}, {"gain", 3.0}}});
    newer[0] = changed;
    newer.removeAt(1);
    // Declared at this level because the last start reads the file; the folder is deleted when
    // this object goes out of scope.
    QTemporaryDir dir;
    const QString newerPath = dir.filePath("EqualizerPresets.plist");

    {
        // A scratch store turns the newer list into a file through the program's own writer, so
        // the format matches what the loader reads. The inner block also ends the life of the file
        // object, which closes it and puts its content on disk before any start opens it.
        Store scratch;
        auto source = scratch.insert<CVLConfigData>();
        // Answers whether changes were left unsaved, which this set-up ignores.
        (void)source->equalizerLoadPresetsFromPList(newer, false);
        QFile file(newerPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source->equalizerAllPresetsAsPropertyList().toUtf8());
    }

    // Starts of one store holding a user preset of its own and one bearing a shipped name.
    Store store;
    auto config = store.insert<CVLConfigData>();
    // Two user presets go in before the first start, at positions 0 and 1. The first has a name of
    // its own and must survive; the second takes the name of a shipped preset.
    auto own = config->equalizerCreatePresetFromPList(QVariantMap{{"name", "Own"}, {"modifiable", true}}, 0, true);
    EXPECT_NE(config->equalizerCreatePresetFromPList(QVariantMap{{"name", first}, {"modifiable", true}}, 1, true),
              nullptr);
    const struct {
        const char *what;
        bool merged;
        bool newerList;
        bool result;
    } starts[] = {
        {"first start: the shipped list is created (and saved) ahead of the user's", false, false, false},
        {"repeated start: nothing changes", true, false, false},
        {"start with a newer list: a changed preset replaced, a dropped one pruned, the rest moved up", true, true,
         true},
    };
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    // The starts share one store and depend on their order, each working on what the one before
    // left. The result says whether unsaved changes remain: the first start saves its own, the
    // second makes none, and only the third answers true.
    for (const auto &s : starts) {
        SCOPED_TRACE(s.what);
        // The flag is set by hand before each start, so the case decides whether the list counts
        // as merged already, whatever the previous start left there.
        defaults->setBool(s.merged, CVLConfigData::kEqualizerPresetsMergedDefaultsKey);
        CVLConfigData::setEqualizerPredefinedPresetsPath(s.newerList ? newerPath
                                                                     : QStringLiteral(":/EqualizerPresets.plist"));
        EXPECT_EQ(config->equalizerLoadPredefinedPresets(), s.result);
        const QVariantList expected = s.newerList ? newer : list;
        const auto presets = config->equalizerPresets();
        // The one extra preset is "Own", so the user preset bearing a shipped name no longer
        // stands beside the shipped one. With eight shipped entries the count would be 9 after the
        // first two starts and 8 after the third, whose list is one shorter.
        EXPECT_EQ(presets.size(), expected.size() + 1);
        if (presets.size() != expected.size() + 1)
            continue;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(presets[i]->isEqualToPList(expected[i])) << "shipped presets first, in their order";
            EXPECT_FALSE(presets[i]->modifiable().toBool());
        }
        // Compares with the reference obtained before the first start, so it has to be the same
        // record and not a copy recreated under the same name. It also has to come last, although
        // it was created at position 0.
        EXPECT_EQ(presets.last(), own) << "the user's own preset is kept";
        // The second shipped name is in the store after the first two starts and must be gone
        // after the third, whose list no longer has it.
        EXPECT_EQ(bool(config->equalizerFindPresetNamed(second)), !s.newerList);
    }
    // Both the path and the default outlive this test. Left alone, later loads would look for a
    // file in the deleted temporary folder, or take the list for already merged.
    CVLConfigData::setEqualizerPredefinedPresetsPath(QStringLiteral(":/EqualizerPresets.plist"));
    defaults->setBool(false, CVLConfigData::kEqualizerPresetsMergedDefaultsKey);
}
