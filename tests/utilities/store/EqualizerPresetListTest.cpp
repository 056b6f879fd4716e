/*
 * Merges equalizer presets into a configuration record and compares the list that results. The
 * helpers build a preset entry as a map, add a preset to a configuration, and flatten the list to
 * short texts so that a whole merge compares in one step. Presets come from a user list, a
 * predefined list, another configuration's dictionary or a property list file. The flag that says
 * whether a merge has happened before sits in the user defaults, outside any store, so tests write
 * it before a load whose outcome they compare in full.
 */
#include "CVLConfigData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "QtPrinters.h"
#include "StoreRecordFixture.h"
#include "UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace recordtest;

namespace {

// An invalid modifiable leaves the key out of the entry, which is not the same as false. The
// user-list case for "New" relies on this: its entry has no such key and the preset still arrives
// modifiable.
QVariantMap presetEntry(const QString &name, double gain, QVariant modifiable = {})
{
    QVariantMap entry{{"name", name}, {"equalizerFilters", QVariantList{QVariantMap{{"gain", gain}}}}};
    if (modifiable.isValid())
        entry.insert("modifiable", modifiable);
    return entry;
}

std::shared_ptr<CVLEqualizerPreset> preset(Store &store, const std::shared_ptr<CVLConfigData> &config,
                                           const QString &name, double gain, bool modifiable)
{
    auto p = CVLEqualizerPreset::createWithName(name, modifiable, store.context);
    // The dictionary repeats the name and the modifiable flag because an update resets keys it
    // does not find. With the gain alone, what creation had just set would be lost.
    p->updateFromDictionary(presetEntry(name, gain, modifiable));
    EXPECT_OK(config->addEqualizerPresetsObject(p));
    return p;
}

// Each preset as "name:gain:m" (m when modifiable), in list order.
QStringList listing(const CVLConfigData &config)
{
    QStringList out;
    for (const auto &p : config.equalizerPresets()) {
        const auto bands = p->equalizerFilters();
        // A preset without bands shows -1, which no case uses as a gain, so it cannot pass for a
        // real one. The check also keeps first() away from an empty list.
        out << QStringLiteral("%1:%2%3")
                   .arg(p->name())
                   .arg(bands.isEmpty() ? -1.0 : bands.first()->valueForKey("gain")->toDouble())
                   .arg(p->modifiable().toBool() ? ":m" : "");
    }
    return out;
}

} // namespace

TEST(EqualizerPresetList, MergeOfUserAndPredefinedLists)
{
    struct Case {
        const char *what;
        bool mergedBefore, userDefined;
        QVariantList list;
        // The expected list covers content and order together. In the result below, true goes with
        // the two cases where a predefined list reorders or removes presets; appending, skipping
        // and replacing give false.
        QStringList after;
        bool result;
    };
    // Every case starts from: Flat:0 (predefined), Rock:3 (predefined), Mine:1:m.
    const Case cases[] = {
        {"a user list appends new presets as modifiable",
         true,
         true,
         {presetEntry("New", 2)},
         {"Flat:0", "Rock:3", "Mine:1:m", "New:2:m"},
         false},
        {"a user list never replaces a predefined preset",
         true,
         true,
         {presetEntry("Rock", 9)},
         {"Flat:0", "Rock:3", "Mine:1:m"},
         false},
        {"a user list replaces a changed user preset at the end",
         true,
         true,
         {presetEntry("Mine", 5)},
         {"Flat:0", "Rock:3", "Mine:5:m"},
         false},
        {"an equal user preset stays where it is",
         true,
         true,
         {presetEntry("Mine", 1, true)},
         {"Flat:0", "Rock:3", "Mine:1:m"},
         false},
        {"the predefined list takes the first places in its order",
         true,
         false,
         {presetEntry("Rock", 3, false), presetEntry("Flat", 0, false)},
         {"Rock:3", "Flat:0", "Mine:1:m"},
         true},
        {"a predefined preset no longer listed is removed",
         true,
         false,
         {presetEntry("Flat", 0, false)},
         {"Flat:0", "Mine:1:m"},
         true},
        {"a changed predefined preset is replaced in place",
         true,
         false,
         {presetEntry("Flat", 4, false), presetEntry("Rock", 3, false)},
         {"Flat:4", "Rock:3", "Mine:1:m"},
         false},
        {"before the first merge equal presets are replaced too",
         false,
         false,
         {presetEntry("Flat", 0, false), presetEntry("Rock", 3, false)},
         {"Flat:0", "Rock:3", "Mine:1:m"},
         false},
        {"entries that are not dictionaries are skipped",
         true,
         true,
         {QVariant(5), presetEntry("New", 2)},
         {"Flat:0", "Rock:3", "Mine:1:m", "New:2:m"},
         false},
    };
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own store, because a merge changes the list and the next case has to
        // start from the same three presets.
        Store store;
        auto config = store.insert<CVLConfigData>();
        preset(store, config, "Flat", 0, false);
        preset(store, config, "Rock", 3, false);
        preset(store, config, "Mine", 1, true);
        // The flag outlives the store, so it is written for each case, false included, instead of
        // being left as the case before set it.
        defaults->setBool(c.mergedBefore, CVLConfigData::kEqualizerPresetsMergedDefaultsKey);
        EXPECT_EQ(config->equalizerLoadPresetsFromPList(c.list, c.userDefined), c.result);
        EXPECT_EQ(listing(*config), c.after);
    }
    Store store;
    auto config = store.insert<CVLConfigData>();
    // A map in place of a list is refused with false.
    EXPECT_FALSE(config->equalizerLoadPresetsFromPList(QVariantMap(), true));
}

TEST(EqualizerPresetList, ConfigurationDictionaryCarriesTheUserPresets)
{
    Store store;
    auto config = store.insert<CVLConfigData>();
    preset(store, config, "Flat", 0, false);
    auto mine = preset(store, config, "Mine", 1, true);
    // The image is there to show the difference between the two exports below: the configuration's
    // list drops it, the preset's own dictionary keeps it on request.
    mine->setImage(QByteArray("png"));
    const QVariantList list = config->equalizerUserDefinedPresetsAsPList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_FALSE(list.first().toMap().contains("image"));
    EXPECT_TRUE(mine->asMutableDictionaryIncludeImages(true).contains("image"));
    // The exported entry has no image and still equals the preset, so a missing image does not
    // count as a difference.
    EXPECT_TRUE(mine->isEqualToPList(list.first()));

    Store other;
    auto restored = other.insert<CVLConfigData>();
    pf::UserDefaults::standardUserDefaults()->setBool(true, CVLConfigData::kEqualizerPresetsMergedDefaultsKey);
    restored->updateEqualizerPresetsFromDictionary(config->asDictionary());
    // Flat is not modifiable and was never exported, so only Mine reaches the second store, which
    // started empty.
    EXPECT_EQ(listing(*restored), QStringList{"Mine:1:m"});
    // No value, a number, and a map whose preset list is a text: each has to leave the restored
    // list as it was.
    for (const QVariant &wrong : {QVariant(), QVariant(3), QVariant(QVariantMap{{"equalizerPresets", "x"}})})
        restored->updateEqualizerPresetsFromDictionary(wrong);
    EXPECT_EQ(listing(*restored), QStringList{"Mine:1:m"});
}

TEST(EqualizerPresetList, BandsMatchWithinAToleranceAndStopAtNine)
{
    Store store;
    auto config = store.insert<CVLConfigData>();
    auto p = preset(store, config, "Mine", 1, true);
    // Against a stored gain of 1, a difference of 0.004 still matches and one of 0.01 does not, so
    // the tolerance lies between them.
    EXPECT_TRUE(p->isEqualToPList(presetEntry("Mine", 1.004, true)));
    EXPECT_FALSE(p->isEqualToPList(presetEntry("Mine", 1.01, true)));
    EXPECT_FALSE(p->isEqualToPList(presetEntry("Other", 1, true)));
    EXPECT_FALSE(p->isEqualToPList(QVariant(1)));

    QVariantList bands;
    for (int i = 0; i < 12; ++i)
        bands.append(QVariantMap{{"gain", double(i)}});
    p->updateFromDictionary(QVariantMap{{"name", "Many"}, {"equalizerFilters", bands}});
    EXPECT_EQ(p->equalizerFilters().size(), 9);
    EXPECT_FALSE(p->modifiable().isValid()); // absent keys go back to their default
}

TEST(EqualizerPresetList, PredefinedListFromItsPropertyListFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("EqualizerPresets.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The XML declaration must be the very first thing in the file, so the text starts right after
    // the opening bracket with no line break.
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>equalizerPresets</key>
	<array>
		<dict>
			<key>name</key><string>Bass Boost</string>
			<key>modifiable</key><false/>
			<key>equalizerFilters</key>
			<array><dict><key>gain</key><real>6.5</real></dict></array>
		</dict>
	</array>
</dict>
</plist>
)");
    // Closing writes out buffered text; the load below opens the file by its path and needs the
    // whole of it.
    file.close();
    // The path is static and shared by all configurations, so it is kept here and put back at the
    // end. No ASSERT follows that could leave the test before the path is restored.
    const QString before = CVLConfigData::equalizerPredefinedPresetsPath();
    Store store;
    auto config = store.insert<CVLConfigData>();
    pf::UserDefaults::standardUserDefaults()->setBool(true, CVLConfigData::kEqualizerPresetsMergedDefaultsKey);

    CVLConfigData::setEqualizerPredefinedPresetsPath(dir.filePath("missing.plist"));
    EXPECT_FALSE(config->equalizerLoadPredefinedPresets());
    EXPECT_TRUE(config->equalizerPresets().isEmpty());

    CVLConfigData::setEqualizerPredefinedPresetsPath(path);
    config->equalizerLoadPredefinedPresets();
    EXPECT_EQ(listing(*config), QStringList{"Bass Boost:6.5"});
    CVLConfigData::setEqualizerPredefinedPresetsPath(before);
}
