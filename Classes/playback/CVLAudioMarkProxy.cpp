#include "CVLAudioMarkProxy.h"

#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Texts.h"
#include "BatchArena.h"
#include "CVLAudioMark.h"
#include "CVLKVOManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLPlaybackParams.h"
#include "CVLPlaybackParamsTypes.h"
#include "CVLPlaybackParams_Texts.h"
#include "CVLRecords.h"
#include "CVLTimeIntervalFormatter.h"
#include "Format.h"
#include "KeyWatch.h"
#include "Log.h"
#include "NSImage_CVLEnhancements.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
namespace cvlaudiomarkproxy {

constexpr int kAudioMarkType = 0, kAudioMarkLabel = 1, kLabel = 2, kTextNote = 7;
constexpr int kLoopMark = 1;
const QString kSegueImageName = QStringLiteral("icon_marks_segue");
const QString kSortedIndex = QStringLiteral("sortedIndex");
const QString kAudioMarkShortLabel = QStringLiteral("audioMarkShortLabel");
const QString kAudioMarkLongLabel = QStringLiteral("audioMarkLongLabel");

// Trimmed of white space and line ends; nil when nothing is left.
QVariant trimmed(const QVariant &value)
{
    if (pf::isNilOrNull(value))
        return {};
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? QVariant() : QVariant(text);
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool aNil = pf::isNilOrNull(a), bNil = pf::isNilOrNull(b);
    if (aNil || bNil)
        return aNil == bNil;
    return a == b;
}

// The keys a row shows and those its change grid reads, each with every key
// that affects it, followed as far as they go.
QSet<QString> keysAffecting(CVLAudioMark &mark, const QString &key)
{
    QSet<QString> keys;
    QStringList pending = mark.keyPathsForValuesAffectingValueForKey(key);
    while (!pending.isEmpty()) {
        const QString next = pending.takeLast();
        if (next.isEmpty() || keys.contains(next))
            continue;
        keys.insert(next);
        pending += mark.keyPathsForValuesAffectingValueForKey(next);
    }
    return keys;
}

struct RowKeys {
    QSet<QString> shown, segue;
};

const RowKeys &rowKeys(CVLAudioMark &any)
{
    static const RowKeys keys{keysAffecting(any, QStringLiteral("uiKVOs")),
                              keysAffecting(any, QStringLiteral("segueKVOs"))};
    return keys;
}

// Every row of the process shares one watch of the marks: a song of a
// thousand marks then costs a thousand entries on its marks, not a thousand
// registrations, each resolving its keys and the keys that affect them.
pf::KeyWatch &markRowWatch(CVLAudioMark &any)
{
    static const auto watch = [&any] {
        const RowKeys &keys = rowKeys(any);
        return pf::KeyWatch::create((keys.shown + keys.segue).values(),
                                    [](pf::Object &changed, const QString &key, pf::Object &observer) {
                                        auto &row = static_cast<CVLAudioMarkProxy &>(observer);
                                        const RowKeys &known = rowKeys(static_cast<CVLAudioMark &>(changed));
                                        if (known.shown.contains(key))
                                            row.updateAllProperties();
                                        if (known.segue.contains(key))
                                            row.setupSegueChanges();
                                    });
    }();
    return *watch;
}

// The rows' time texts, with one decimal; shared, since formatting leaves it
// unchanged and rows are made by the thousand.
const CVLTimeIntervalFormatter &timeFormatter()
{
    static const auto *formatter = [] {
        auto *f = new CVLTimeIntervalFormatter;
        f->setPrecision(1);
        return f;
    }();
    return *formatter;
}

QString entryName(const QString &name)
{
    return pf::format(QStringLiteral("%@:"), name);
}

// Pan and gain texts of a column entry: abbreviated names, values without a
// control name, abbreviated units.
QString paramName(int type, int option)
{
    return entryName(CVLPlaybackParamsTexts::abbreviatedStringForParamType(type, option));
}
QString paramValue(int type, float value, bool incremental, int option)
{
    return CVLPlaybackParamsTexts::stringForParamType(type, value, incremental, 0, CVLUnitsStyleAbbreviated, option);
}

} // namespace cvlaudiomarkproxy
} // namespace

const pf::KeyTable &CVLAudioMarkProxy::classKeyTable()
{
    using C = CVLAudioMarkProxy;
    static const pf::KeyTable table = [] {
        pf::KeyTable t = pf::KeyTable::extending(pf::Object::classKeyTable());
        for (int i = 0; i < kModifiableKeyCount; ++i)
            t.addEntry(
                modifiableKeys().at(i),
                [i](const pf::Object &o) { return static_cast<const C &>(o).modifiableValue(i); },
                [i](pf::Object &o, const QString &, const QVariant &v) -> pf::Status {
                    static_cast<C &>(o).setModifiableValue(i, v);
                    return {};
                });
        // The copied keys change only through the refresh (ordinary key-value
        // coding, announced automatically).
        const auto copied = [&t](const QString &key, QVariant C::Mirrored::*field) {
            t.addEntry(
                key, [field](const pf::Object &o) { return static_cast<const C &>(o).mirrored().*field; },
                [key, field](pf::Object &o, const QString &, const QVariant &v) -> pf::Status {
                    auto &row = static_cast<C &>(o);
                    row.changeValue(key, row.mirroredForWriting().*field, v);
                    return {};
                });
        };
        copied(cvlaudiomarkproxy::kSortedIndex, &C::Mirrored::sortedIndex);
        copied(cvlaudiomarkproxy::kAudioMarkShortLabel, &C::Mirrored::audioMarkShortLabel);
        copied(cvlaudiomarkproxy::kAudioMarkLongLabel, &C::Mirrored::audioMarkLongLabel);
        for (int i = 0; i < kSegueEntryCount; ++i)
            t.addEntry(QStringLiteral("segue%1").arg(i),
                       [i](const pf::Object &o) {
                           return QVariant::fromValue(pf::ObjectRef(static_cast<const C &>(o).segueEntry(i)));
                       },
                       {});
        t.add("audioMark", &C::audioMark)
            .add("segueParams", &C::segueParams)
            .add("isSegueRow", &C::isSegueRow)
            .add("iconForMark", &C::iconForMark)
            .add("imageName", &C::imageName)
            .add("toolTip", &C::toolTip)
            .add("prependTextForMarkTime", &C::prependTextForMarkTime)
            .add("prependTextForLoopTime", &C::prependTextForLoopTime)
            .add("editable", &C::editable, &C::setEditable)
            .add("uiKVOs", &C::uiKVOs)
            .add("changePlaybackParams", &C::changePlaybackParams)
            .add("segueNameValues", &C::segueNameValues)
            .add("segueRows", &C::segueRows)
            .add("segueChanges", &C::segueChanges)
            .add("mediaPanMode", &C::mediaPanMode, &C::setMediaPanMode)
            .add("inputPanMode", &C::inputPanMode, &C::setInputPanMode)
            .add("isUpNext", &C::isUpNext)
            .add("markSelectionMode", &C::markSelectionMode, &C::setMarkSelectionMode)
            .add("hasSecondarySelection", &C::hasSecondarySelection);
        return t;
    }();
    return table;
}

const QStringList &CVLAudioMarkProxy::modifiableKeys()
{
#define CVLAudioMarkProxy_NAME(index, key, Key) QStringLiteral(#key),
    static const QStringList keys{CVLAudioMarkProxy_MODIFIABLE_KEYS(CVLAudioMarkProxy_NAME)};
#undef CVLAudioMarkProxy_NAME
    return keys;
}

const QStringList &CVLAudioMarkProxy::audioMarkProperties()
{
    static const QStringList keys{QStringLiteral("sortedIndex"),
                                  QStringLiteral("audioMarkType"),
                                  QStringLiteral("audioMarkLabel"),
                                  QStringLiteral("label"),
                                  QStringLiteral("shortLabel"),
                                  QStringLiteral("audioMarkShortLabel"),
                                  QStringLiteral("time"),
                                  QStringLiteral("loopTime"),
                                  QStringLiteral("textNote"),
                                  QStringLiteral("colorName"),
                                  QStringLiteral("delayTime"),
                                  QStringLiteral("changePeriod"),
                                  QStringLiteral("changeFlags"),
                                  QStringLiteral("changeFlagFileGain"),
                                  QStringLiteral("changeFlagFilePan"),
                                  QStringLiteral("changeFlagLineGain"),
                                  QStringLiteral("changeFlagLinePan"),
                                  QStringLiteral("changeFlagTempo"),
                                  QStringLiteral("changeFlagPitch"),
                                  QStringLiteral("changeIncremental"),
                                  QStringLiteral("changeIncrementalTempo"),
                                  QStringLiteral("changeIncrementalPitch"),
                                  QStringLiteral("audioMarkLongLabel")};
    return keys;
}

bool CVLAudioMarkProxy::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (modifiableKeys().contains(key) || key == QLatin1String("isUpNext") ||
        key == QLatin1String("hasSecondarySelection") || key == QLatin1String("markSelectionMode"))
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

QStringList CVLAudioMarkProxy::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // Every registration asks this of each key it observes on the row, before
    // it reads a value or hears a change: the row's values are filled in by
    // then, so an observer sees the changes that follow, never the fill-in.
    (void)filledIn(); // called for its side effect only
    if (key == QLatin1String("uiKVOs")) {
        QStringList paths{QStringLiteral("audioMarkLabel"), cvlaudiomarkproxy::kAudioMarkShortLabel,
                          QStringLiteral("audioMarkType"),  QStringLiteral("time"),
                          QStringLiteral("loopTime"),       QStringLiteral("textNote")};
        for (int i = 0; i < kSegueEntryCount; ++i)
            paths << QStringLiteral("segue%1.value").arg(i);
        return paths;
    }
    return pf::Object::keyPathsForValuesAffectingValueForKey(key);
}

CVLAudioMarkProxy::CVLAudioMarkProxy() = default;

CVLAudioMarkProxy::~CVLAudioMarkProxy()
{
    if (m_kvoManager)
        m_kvoManager->removeAllKvos();
}

// ---- creation and binding ----

// Made when the row first observes a parameter set: most rows of a song never do.
CVLKVOManager &CVLAudioMarkProxy::kvoManager()
{
    if (!m_kvoManager)
        m_kvoManager = std::make_shared<CVLKVOManager>();
    return *m_kvoManager;
}

void CVLAudioMarkProxy::setupCVLAudioMarkProxy()
{
    m_setUp = true;
    if (const auto controller = m_controller.lock())
        m_mediaPanMode = controller->mediaPanMode();
}

CVLAudioMarkProxy::Ref CVLAudioMarkProxy::proxyForAudioMark(const Mark &mark)
{
    auto row = std::make_shared<CVLAudioMarkProxy>();
    row->setupCVLAudioMarkProxy();
    row->setAudioMark(mark);
    return row;
}

CVLAudioMarkProxy::Ref CVLAudioMarkProxy::proxySearchingForAudioMark(const Mark &mark)
{
    auto key = std::make_shared<CVLAudioMarkProxy>();
    key->m_audioMark = mark;
    return key;
}

CVLAudioMarkProxy::Ref CVLAudioMarkProxy::proxyForSegueParams(const Params &params)
{
    auto row = std::make_shared<CVLAudioMarkProxy>();
    row->setupCVLAudioMarkProxy();
    row->setSegueParams(params);
    return row;
}

CVLAudioMarkProxy::Ref CVLAudioMarkProxy::proxySearchingForSegueParams(const Params &params)
{
    auto key = std::make_shared<CVLAudioMarkProxy>();
    key->m_segueParams = params;
    return key;
}

void CVLAudioMarkProxy::bindAudioMark(const Mark &mark)
{
    if (mark == m_audioMark)
        return;
    watchAudioMark(mark);
    if (!mark)
        return;
    setupSegueChanges();
    setupSecondarySelection();
    setEditable(false);
}

void CVLAudioMarkProxy::watchAudioMark(const Mark &mark)
{
    if (m_audioMark && m_watchesMark)
        cvlaudiomarkproxy::markRowWatch(*m_audioMark).detach(*m_audioMark, *this);
    observeChangeSet(nullptr);
    m_readersForFillIn.reset();
    m_audioMark = mark;
    // The shared watch rather than a registration per row: rows are made by
    // the thousand. The change set is observed only while the mark changes
    // something (see observeChangeSet), which is when the grid shows its values.
    m_watchesMark = mark != nullptr;
    if (mark)
        cvlaudiomarkproxy::markRowWatch(*mark).attach(*mark, *this);
}

void CVLAudioMarkProxy::fillIn()
{
    const std::shared_ptr<const MarkReaders> readers = std::move(m_readersForFillIn);
    if (!readers || !m_audioMark)
        return;
    // From now on the row follows its mark like any other.
    m_watchesMark = true;
    cvlaudiomarkproxy::markRowWatch(*m_audioMark).attach(*m_audioMark, *this);
    m_audioMark->cvlPerformBlockAndWait([this, &readers] {
        if (!m_audioMark->isDeleted())
            setupMarkSegueChanges();
        updateAllProperties(*readers);
    });
}

void CVLAudioMarkProxy::setAudioMark(const Mark &mark)
{
    if (mark == m_audioMark)
        return;
    bindAudioMark(mark);
    if (!mark)
        return;
    // The values arrive as announced changes once the store queue gets to it.
    std::weak_ptr<CVLAudioMarkProxy> weak = std::static_pointer_cast<CVLAudioMarkProxy>(shared_from_this());
    mark->cvlPerformBlock([weak] {
        if (const auto row = weak.lock())
            row->updateAllProperties();
    });
}

void CVLAudioMarkProxy::setSegueParams(const Params &params)
{
    if (params == m_segueParams)
        return;
    if (m_segueParams)
        kvoManager().removeAllKvosForObject(m_segueParams);
    m_segueParams = params;
    if (!params)
        return;
    kvoManager().addKvoWithObject(
        params, this, QStringList{QStringLiteral("uiKVOs"), QStringLiteral("segueMILD.segueChangedParamFlags")}, 0,
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto *row = dynamic_cast<CVLAudioMarkProxy *>(observer.get()))
                row->setupSegueChanges();
        });
    setupSegueChanges();
    setEditable(false);
    doSetValue(cvlaudiomarkproxy::kSortedIndex, 0);
    setupIcon();
    const QString title = playbacktexts::text(QStringLiteral("Segue Initial Values"));
    setAudioMarkLabel(title);
    setLabel(title);
    doSetValue(cvlaudiomarkproxy::kAudioMarkLongLabel, title);
    setShortLabel(mirrored().audioMarkShortLabel);
    setTime(0.0);
    setLoopTime({});
    setTextNote({});
    setAudioMarkType({});
}

// ---- values ----

QVariant CVLAudioMarkProxy::modifiableValue(int index) const
{
    if (!PF_ASSERT(index >= 0 && index < kModifiableKeyCount, "modifiableValue: no key at %d", index))
        return {};
    return mirrored().values[std::size_t(index)];
}

const CVLAudioMarkProxy::Mirrored &CVLAudioMarkProxy::mirrored() const
{
    static const Mirrored none;
    const auto &row = filledIn();
    return row.m_mirrored ? *row.m_mirrored : none;
}

CVLAudioMarkProxy::Mirrored &CVLAudioMarkProxy::mirroredForWriting()
{
    if (!m_mirrored)
        m_mirrored = std::make_unique<Mirrored>();
    return *m_mirrored;
}

// A list of a thousand new rows refreshes each of them: the keys are looked
// up in the marks' table once, not once per row and key.
// A key whose reader is the store's own plain one is read in place, by its
// position among the stored values: no copy of the value, no call through the
// table, for values that are mostly nil and equal to the row's.
struct CVLAudioMarkProxy::MarkReaders {
    explicit MarkReaders(const CVLAudioMark &mark) : table(&mark.keyTable())
    {
        const pf::KeyTable &stored = mark.pf::ManagedObject::keyTable();
        for (const QString &key : audioMarkProperties()) {
            const pf::KeyTable::Entry *entry = table->find(key);
            const pf::KeyTable::Entry *plain = stored.find(key);
            entries.push_back(entry && entry->get ? entry : nullptr);
            // The same kind of reader as the store's plain one reads the stored
            // value as it stands; a reader of the mark's own may derive it.
            const bool readsStored =
                entry && entry->get && plain && plain->get && entry->get.target_type() == plain->get.target_type();
            positions.push_back(readsStored ? mark.entity().attributeIndex(key) : -1);
        }
    }
    const pf::KeyTable *table;
    // In the order of audioMarkProperties; none where the key is read by name.
    std::vector<const pf::KeyTable::Entry *> entries;
    // In the same order: the key's position among the stored values, or -1.
    std::vector<int> positions;
};

namespace {
namespace cvlaudiomarkproxy {

// Where a row keeps each refreshed key, in the order of audioMarkProperties:
// a modifiable value, or else one of the copied fields.
struct OwnField {
    int modifiable = -1;
    QVariant CVLAudioMarkProxy::Mirrored::*copied = nullptr;
};

} // namespace cvlaudiomarkproxy
} // namespace

void CVLAudioMarkProxy::updateAllProperties()
{
    if (m_readersForFillIn)
        fillIn();
    else if (m_audioMark)
        updateAllProperties(MarkReaders(*m_audioMark));
}

void CVLAudioMarkProxy::updateAllProperties(const MarkReaders &readers)
{
    using cvlaudiomarkproxy::OwnField;
    static const std::vector<OwnField> own = [] {
        std::vector<OwnField> fields;
        for (const QString &key : audioMarkProperties()) {
            OwnField field{int(modifiableKeys().indexOf(key))};
            if (key == cvlaudiomarkproxy::kSortedIndex)
                field.copied = &CVLAudioMarkProxy::Mirrored::sortedIndex;
            else if (key == cvlaudiomarkproxy::kAudioMarkShortLabel)
                field.copied = &CVLAudioMarkProxy::Mirrored::audioMarkShortLabel;
            else if (key == cvlaudiomarkproxy::kAudioMarkLongLabel)
                field.copied = &CVLAudioMarkProxy::Mirrored::audioMarkLongLabel;
            PF_ASSERT((field.modifiable >= 0) != (field.copied != nullptr),
                      "updateAllProperties: the row keeps %s nowhere", qPrintable(key));
            fields.push_back(field);
        }
        return fields;
    }();
    if (!m_audioMark)
        return;
    // A mark not saved yet reads through another table than the batch's.
    const bool sameTable = &m_audioMark->keyTable() == readers.table;
    const QStringList &keys = audioMarkProperties();
    QVariant read;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const int position = sameTable ? readers.positions[size_t(i)] : -1;
        const pf::KeyTable::Entry *entry = sameTable ? readers.entries[size_t(i)] : nullptr;
        const QVariant *value = &read;
        if (position >= 0) {
            value = &m_audioMark->attributeValueAtIndex(position);
        } else if (entry) {
            read = entry->get(*m_audioMark);
        } else {
            auto byName = m_audioMark->valueForKey(keys[i]);
            if (!byName.ok())
                continue;
            read = std::move(*byName);
        }
        const QVariant &theirs = *value;
        const OwnField &field = own[size_t(i)];
        Mirrored &held = mirroredForWriting();
        QVariant &mine = field.modifiable >= 0 ? held.values[size_t(field.modifiable)] : held.*field.copied;
        if (cvlaudiomarkproxy::sameValue(mine, theirs))
            continue;
        // A value read in place is copied before the row announces anything:
        // an observer may change the mark.
        if (value != &read)
            read = theirs;
        if (field.modifiable >= 0)
            doSetModifiable(field.modifiable, read);
        else if (!hasObservers())
            mine = read; // all the key's setter does while nobody observes the row
        else
            doSetValue(keys[i], read);
    }
}

void CVLAudioMarkProxy::doSetValue(const QString &key, const QVariant &value)
{
    const qsizetype index = modifiableKeys().indexOf(key);
    if (index < 0) {
        const pf::Status set = setValueForKey(key, value);
        PF_ASSERT(set.ok(), "doSetValue: the row has no key %s", qPrintable(key));
        return;
    }
    doSetModifiable(int(index), value);
}

void CVLAudioMarkProxy::doSetModifiable(int index, const QVariant &value)
{
    const QString &key = modifiableKeys().at(index);
    willChangeValueForKey(key);
    mirroredForWriting().values[std::size_t(index)] =
        (index == cvlaudiomarkproxy::kLabel || index == cvlaudiomarkproxy::kTextNote)
            ? cvlaudiomarkproxy::trimmed(value)
            : (pf::isNilOrNull(value) ? QVariant() : value);
    if (index == cvlaudiomarkproxy::kAudioMarkType)
        setupIcon();
    didChangeValueForKey(key);
}

void CVLAudioMarkProxy::setModifiableValue(int index, const QVariant &value)
{
    if (!PF_ASSERT(index >= 0 && index < kModifiableKeyCount, "setModifiableValue: no key at %d", index))
        return;
    if (!m_audioMark) {
        // The Segue row (and a bare row) keeps what it is given.
        doSetModifiable(index, value);
        return;
    }
    // The row's own value changes only when the mark's change comes back
    // through the refresh, after the store's rules.
    const QString key =
        index == cvlaudiomarkproxy::kAudioMarkLabel ? QStringLiteral("label") : modifiableKeys().at(index);
    const QVariant sent = index == cvlaudiomarkproxy::kTextNote ? cvlaudiomarkproxy::trimmed(value) : value;
    std::weak_ptr<CVLAudioMark> weakMark = audioMark();
    m_audioMark->cvlPerformBlock([weakMark, key, sent] {
        const auto mark = weakMark.lock();
        if (!mark || mark->isDeleted())
            return;
        // A value of the wrong kind is the caller's fault; the store refuses it
        // and the row keeps showing what the mark holds.
        const pf::Status set = mark->setValueForKey(key, sent);
        if (!set.ok())
            pf::log(Q_FUNC_INFO, pf::format(QStringLiteral("%@: %@"), key, set.error().description()));
    });
}

QString CVLAudioMarkProxy::prependTextForMarkTime() const
{
    return !m_segueParams &&
                   mirrored().values[cvlaudiomarkproxy::kAudioMarkType].toInt() == cvlaudiomarkproxy::kLoopMark
               ? QStringLiteral("A | ")
               : QString();
}

QString CVLAudioMarkProxy::prependTextForLoopTime() const
{
    return !m_segueParams &&
                   mirrored().values[cvlaudiomarkproxy::kAudioMarkType].toInt() == cvlaudiomarkproxy::kLoopMark
               ? QStringLiteral("B | ")
               : QString();
}

void CVLAudioMarkProxy::setupIcon()
{
    if (m_segueParams) {
        changeValue(u"iconForMark", mirroredForWriting().iconForMark,
                    NSImage_CVLEnhancements::imageNamed(cvlaudiomarkproxy::kSegueImageName));
        changeValue(u"imageName", mirroredForWriting().imageName, cvlaudiomarkproxy::kSegueImageName);
        changeValue(u"toolTip", mirroredForWriting().toolTip,
                    playbacktexts::text(QStringLiteral("Segue Initial Values")));
        return;
    }
    const int type = mirrored().values[cvlaudiomarkproxy::kAudioMarkType].toInt();
    QImage icon;
    if (m_audioMark)
        m_audioMark->cvlPerformBlockAndWait([&] { icon = m_audioMark->iconForMark(); });
    changeValue(u"iconForMark", mirroredForWriting().iconForMark, icon);
    changeValue(u"imageName", mirroredForWriting().imageName, CVLAudioMark::imageNameForAudioMarkType(type));
    changeValue(u"toolTip", mirroredForWriting().toolTip, CVLAudioMark::descriptionForAudioMarkType(type));
}

CVLAudioMarkProxy::Params CVLAudioMarkProxy::changePlaybackParams() const
{
    Params params;
    if (m_audioMark)
        m_audioMark->cvlPerformBlockAndWait([&] {
            if (!m_audioMark->isDeleted())
                params = m_audioMark->changePlaybackParams();
        });
    return params;
}

// ---- the change grid ----

std::shared_ptr<CVLNameValue> CVLAudioMarkProxy::segueEntry(int index) const
{
    if (index < 0 || index >= kSegueEntryCount)
        return nullptr;
    (void)filledIn(); // called for its side effect only
    // Made when first asked for: a switch to a song makes a row per mark, and
    // most rows never show a change. Nobody can observe an entry before it is
    // made, so making it late changes nothing anyone sees.
    if (!m_segue)
        m_segue = std::make_unique<SegueEntries>();
    auto &entry = (*m_segue)[std::size_t(index)];
    if (!entry)
        entry = std::make_shared<CVLNameValue>();
    return entry;
}

QVariantList CVLAudioMarkProxy::segueNameValues() const
{
    (void)filledIn(); // called for its side effect only
    QVariantList entries;
    for (int i = 0; i < kSegueEntryCount; ++i)
        entries << QVariant::fromValue(pf::ObjectRef(segueEntry(i)));
    return entries;
}

void CVLAudioMarkProxy::setSegueName(const QString &name, const QVariant &value, int index)
{
    if (index < 0 || index >= kSegueEntryCount)
        return;
    // Clearing an entry not made yet leaves it as it would be made: empty.
    if ((!m_segue || !(*m_segue)[std::size_t(index)]) && name.isNull() && !value.isValid())
        return;
    const auto entry = segueEntry(index);
    entry->setName(name);
    entry->setValue(value);
}

void CVLAudioMarkProxy::clearSegueNameValuesFromIndex(int from, int to)
{
    // An entry not made yet is as clearing leaves it: most rows of a song
    // never make one, and every new row clears all six.
    for (int i = std::max(from, 0); i < std::min(to, kSegueEntryCount); ++i)
        if (m_segue && (*m_segue)[std::size_t(i)])
            setSegueName({}, {}, i);
}

void CVLAudioMarkProxy::setupSegueChanges()
{
    // A row that has not filled in its values makes its grid when it does.
    if (!m_setUp || m_readersForFillIn)
        return;
    if (m_audioMark)
        m_audioMark->cvlPerformBlockAndWait([this] {
            if (!m_audioMark->isDeleted())
                setupMarkSegueChanges();
        });
    else if (m_segueParams)
        m_segueParams->cvlPerformBlockAndWait([this] {
            if (!m_segueParams->isDeleted())
                setupSegueRowChanges();
        });
}

void CVLAudioMarkProxy::setupMarkSegueChanges()
{
    const CVLAudioMark &mark = *m_audioMark;
    // Every row of a song bound afresh comes here: its values are read by
    // position, not looked up by name one by one.
    thread_local CVLAudioMarkReader reader;
    const CVLAudioMarkPlaybackFields values = reader.fields(mark);
    const quint64 flags = values.changeFlags;
    const quint64 incremental = values.changeIncremental;
    // Only a mark that changes something reads (and follows) its change set.
    const Params params = flags ? mark.changePlaybackParams() : nullptr;
    observeChangeSet(params);
    int column1 = 0, column2 = 2, column3 = 4;
    if (params && (flags & CVLAudioMarkChangeFlagTempo))
        setSegueName(cvlaudiomarkproxy::paramName(CVLPlaybackParamTypeTempo, 0),
                     cvlaudiomarkproxy::paramValue(CVLPlaybackParamTypeTempo, params->tempoAsFloat(),
                                                   incremental & CVLAudioMarkChangeFlagTempo, 0),
                     column1++);
    if (params && (flags & CVLAudioMarkChangeFlagPitch))
        setSegueName(cvlaudiomarkproxy::paramName(CVLPlaybackParamTypePitch, 0),
                     cvlaudiomarkproxy::paramValue(CVLPlaybackParamTypePitch, params->pitchAsFloat(),
                                                   incremental & CVLAudioMarkChangeFlagPitch, 0),
                     column1++);
    if (params && (flags & CVLAudioMarkChangeFlagFileGain))
        setSegueName(
            cvlaudiomarkproxy::paramName(CVLPlaybackParamTypeFileGainDb, 0),
            cvlaudiomarkproxy::paramValue(CVLPlaybackParamTypeFileGainDb, params->fileGainDbAsFloat(), false, 0),
            column2++);
    if (params && (flags & CVLAudioMarkChangeFlagFilePan))
        setSegueName(
            cvlaudiomarkproxy::paramName(CVLPlaybackParamTypeFilePan, m_mediaPanMode),
            cvlaudiomarkproxy::paramValue(CVLPlaybackParamTypeFilePan, params->filePanAsFloat(), false, m_mediaPanMode),
            column2++);
    const double delay = values.delayTime;
    if (delay > 0)
        setSegueName(cvlaudiomarkproxy::entryName(playbacktexts::text(QStringLiteral("Delay"))),
                     cvlaudiomarkproxy::timeFormatter().stringForObjectValue(delay), column3++);
    const double period = values.changePeriod;
    if (flags != 0 && period > 0)
        setSegueName(cvlaudiomarkproxy::entryName(playbacktexts::text(QStringLiteral("Period"))),
                     cvlaudiomarkproxy::timeFormatter().stringForObjectValue(period), column3++);
    clearSegueNameValuesFromIndex(column1, 2);
    clearSegueNameValuesFromIndex(column2, 4);
    clearSegueNameValuesFromIndex(column3, 6);
    changeValue(u"segueRows", mirroredForWriting().segueRows, quint64(std::max({column1, column2 - 2, column3 - 4})));
    // A mark that neither waits, repeats nor changes anything lists no
    // options: most marks of a song, and composing the text reads its change set.
    const bool listsOptions = flags != 0 || delay > 0 || values.loopRepeatCount != 0;
    setSegueChangesText(listsOptions ? mark.optionsAsStringWithFilePanMode(m_mediaPanMode, m_inputPanMode) : QString());
}

void CVLAudioMarkProxy::observeChangeSet(const Params &params)
{
    if (params == m_observedChangeSet)
        return;
    if (m_observedChangeSet)
        kvoManager().removeAllKvosForObject(m_observedChangeSet);
    m_observedChangeSet = params;
    if (!params)
        return;
    kvoManager().addKvoWithObject(
        params, this, QStringLiteral("uiKVOs"), 0,
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto *row = dynamic_cast<CVLAudioMarkProxy *>(observer.get()))
                row->setupSegueChanges();
        });
}

void CVLAudioMarkProxy::setupSegueRowChanges()
{
    const CVLPlaybackParams &params = *m_segueParams;
    const auto song = params.segueMILD();
    const quint64 bits = song ? CVLMediaItemLocalData_Enhancements::segueChangedParamFlagsAsBits(*song) : 0;
    int column1 = 0, column2 = 2;
    if (bits & CVLAudioMarkChangeFlagTempo)
        setSegueName(cvlaudiomarkproxy::paramName(CVLPlaybackParamTypeTempo, 0),
                     cvlaudiomarkproxy::paramValue(CVLPlaybackParamTypeTempo, params.tempoAsFloat(), false, 0),
                     column1++);
    if (bits & CVLAudioMarkChangeFlagPitch)
        setSegueName(cvlaudiomarkproxy::paramName(CVLPlaybackParamTypePitch, 0),
                     cvlaudiomarkproxy::paramValue(CVLPlaybackParamTypePitch, params.pitchAsFloat(), false, 0),
                     column1++);
    if (bits & CVLAudioMarkChangeFlagFileGain)
        setSegueName(
            cvlaudiomarkproxy::paramName(CVLPlaybackParamTypeFileGainDb, 0),
            cvlaudiomarkproxy::paramValue(CVLPlaybackParamTypeFileGainDb, params.fileGainDbAsFloat(), false, 0),
            column2++);
    if (bits & CVLAudioMarkChangeFlagFilePan)
        setSegueName(
            cvlaudiomarkproxy::paramName(CVLPlaybackParamTypeFilePan, m_mediaPanMode),
            cvlaudiomarkproxy::paramValue(CVLPlaybackParamTypeFilePan, params.filePanAsFloat(), false, m_mediaPanMode),
            column2++);
    clearSegueNameValuesFromIndex(column1, 2);
    clearSegueNameValuesFromIndex(column2, 4);
    clearSegueNameValuesFromIndex(4, 6);
    quint64 rows = quint64(std::max(column1, column2 - 2));
    if (rows == 0) {
        setSegueName(playbacktexts::text(QStringLiteral("No changes.")), {}, 0);
        rows = 1;
    }
    changeValue(u"segueRows", mirroredForWriting().segueRows, rows);
    setSegueChangesText(params.paramsAsStringWithParams(bits, 0, m_mediaPanMode, m_inputPanMode));
}

void CVLAudioMarkProxy::setSegueChangesText(const QString &text)
{
    changeValue(u"segueChanges", mirroredForWriting().segueChanges, text.isEmpty() ? QString() : text);
}

// ---- pushed by the controller ----

void CVLAudioMarkProxy::setMediaPanMode(int mode)
{
    if (mode == m_mediaPanMode)
        return;
    changeValue(u"mediaPanMode", m_mediaPanMode, mode);
    setupSegueChanges();
}

void CVLAudioMarkProxy::setInputPanMode(int mode)
{
    if (mode == m_inputPanMode)
        return;
    changeValue(u"inputPanMode", m_inputPanMode, mode);
    setupSegueChanges();
}

void CVLAudioMarkProxy::setMarkSelectionMode(quint64 mode)
{
    if (mode == m_markSelectionMode)
        return;
    willChangeValueForKey(u"markSelectionMode");
    m_markSelectionMode = mode;
    didChangeValueForKey(u"markSelectionMode");
}

void CVLAudioMarkProxy::audioMarkUpNextChanged(const Mark &upNext)
{
    const bool upNextNow = m_audioMark && upNext == m_audioMark;
    if (upNextNow == m_isUpNext)
        return;
    willChangeValueForKey(u"isUpNext");
    m_isUpNext = upNextNow;
    didChangeValueForKey(u"isUpNext");
}

CVLAudioMarkProxy::SecondarySelection CVLAudioMarkProxy::secondarySelectionOf(const AudioPlaybackController &c)
{
    return {c.audioMarkSecondarySelect(), c.audioMarkSelectedByUser(), c.audioMarkSecondarySelectHide(),
            !c.isPlaying() && c.autoSelectOnSecondaryMarkNavigation()};
}

void CVLAudioMarkProxy::setupSecondarySelection()
{
    const auto controller = m_controller.lock();
    setupSecondarySelection(controller ? secondarySelectionOf(*controller) : SecondarySelection{});
}

void CVLAudioMarkProxy::setupSecondarySelection(const SecondarySelection &s)
{
    const bool selected =
        m_audioMark && !s.suppressed && s.select == m_audioMark && s.selectedByUser != m_audioMark && !s.hidden;
    if (selected == m_hasSecondarySelection)
        return;
    willChangeValueForKey(u"hasSecondarySelection");
    m_hasSecondarySelection = selected;
    didChangeValueForKey(u"hasSecondarySelection");
}

void CVLAudioMarkProxy::show(const Shown &shown)
{
    setPlaybackController(shown.controller);
    setMediaPanMode(shown.mediaPanMode);
    setInputPanMode(shown.inputPanMode);
    audioMarkUpNextChanged(shown.upNext);
    setMarkSelectionMode(shown.markSelectionMode);
    setupSecondarySelection(shown.secondary);
}

// ---- identity and order ----

CVLAudioMarkProxy::Mark CVLAudioMarkProxy::audioMark() const
{
    // A row made for a song bound afresh holds its mark through a share of
    // the song's sorted list; whoever takes the mark from the row, weakly
    // too, follows the mark's own life.
    return m_audioMark ? std::static_pointer_cast<CVLAudioMark>(m_audioMark->shared_from_this()) : nullptr;
}

bool CVLAudioMarkProxy::isEqual(const CVLAudioMarkProxy &other) const
{
    return m_audioMark == other.m_audioMark && m_segueParams == other.m_segueParams;
}

std::size_t CVLAudioMarkProxy::hash() const
{
    if (m_audioMark)
        return std::hash<const void *>()(m_audioMark.get());
    if (m_segueParams)
        return std::hash<const void *>()(m_segueParams.get());
    return std::hash<const void *>()(this);
}

int CVLAudioMarkProxy::compare(const CVLAudioMarkProxy &other) const
{
    const auto &mineShown = mirrored().values, &theirsShown = other.mirrored().values;
    const double d = theirsShown[5].toDouble() - mineShown[5].toDouble();
    if (std::fabs(d) > kOrderTolerance)
        return d > 0 ? -1 : 1;
    const quint64 mine = mineShown[cvlaudiomarkproxy::kAudioMarkType].toULongLong(),
                  theirs = theirsShown[cvlaudiomarkproxy::kAudioMarkType].toULongLong();
    if (mine != theirs)
        return mine < theirs ? -1 : 1;
    if (mine != quint64(cvlaudiomarkproxy::kLoopMark))
        return 0;
    const double e = theirsShown[6].toDouble() - mineShown[6].toDouble();
    if (std::fabs(e) <= kOrderTolerance)
        return 0;
    return e > 0 ? -1 : 1;
}

// ---- the list ----

QList<CVLAudioMarkProxy::Ref> CVLAudioMarkProxy::proxyArrayForSegueParams(const Params &segueParams,
                                                                          const QList<Mark> &sortedMarks,
                                                                          const QList<Ref> &current, const Shown &shown,
                                                                          QList<Ref> *reused)
{
    QList<Ref> rows;
    rows.reserve(sortedMarks.size() + 1);
    // The rows made here for marks, set up together once they are all made.
    std::vector<CVLAudioMarkProxy *> fresh;
    // Nobody observes a row before it is handed out: a new one takes the
    // controller's state without announcing it.
    // The rows made for a song bound afresh come from one block (see the
    // index below); a Segue row or one row on its own from the heap.
    pf::BatchArena::Hold arena;
    // With the block, the rows hold their marks through one share of the
    // sorted list: a share of each mark was a write to its cold counts, for
    // every row made and again for every row let go.
    std::shared_ptr<const QList<Mark>> heldMarks;
    const auto made = [&](const Mark &mark, const Params &params) {
        auto row = arena ? std::allocate_shared<CVLAudioMarkProxy>(pf::BatchAllocator<CVLAudioMarkProxy>(*arena))
                         : std::make_shared<CVLAudioMarkProxy>();
        row->m_controller = shown.controller;
        // setupCVLAudioMarkProxy without asking the controller: its pan
        // mode was read once for all rows.
        row->m_setUp = true;
        row->m_mediaPanMode = shown.mediaPanMode;
        row->m_inputPanMode = shown.inputPanMode;
        row->m_isUpNext = mark && shown.upNext == mark;
        row->m_markSelectionMode = shown.markSelectionMode;
        if (params)
            row->setSegueParams(params);
        else {
            // bindAudioMark's steps, the watch and the change grid left for
            // the row's fill-in and the selection as the caller read it once
            // for all rows.
            row->m_audioMark = heldMarks ? Mark(heldMarks, mark.get()) : mark;
            row->setupSecondarySelection(shown.secondary);
            row->setEditable(false);
            fresh.push_back(row.get());
        }
        return row;
    };
    const auto take = [&](const Ref &row) {
        rows.append(row);
        if (reused)
            reused->append(row);
    };
    // A song bound afresh makes a row for every mark, of which a view shows
    // a few: each new row fills in its values (its change grid and its first
    // refresh, and from then on it follows its mark) when first read or
    // observed, through the readers looked up here once for them all.
    const auto refreshFresh = [&] {
        if (fresh.empty())
            return;
        std::shared_ptr<const MarkReaders> readers;
        const Mark &first = fresh.front()->m_audioMark;
        first->cvlPerformBlockAndWait([&] { readers = std::make_shared<const MarkReaders>(*first); });
        for (CVLAudioMarkProxy *row : fresh)
            row->m_readersForFillIn = readers;
    };
    if (segueParams) {
        const auto found = std::find_if(current.begin(), current.end(),
                                        [&](const Ref &row) { return row && row->m_segueParams == segueParams; });
        if (found != current.end())
            take(*found);
        else
            rows.append(made(nullptr, segueParams));
    }
    // Mostly the current rows already stand in the marks' order (the same
    // song, or a song gone back to): then they are taken as they stand.
    bool onlyMarkRows = true;
    const auto inOrder = [&] {
        qsizetype at = 0;
        for (const Ref &row : current) {
            if (!row || !row->m_audioMark) {
                onlyMarkRows = false;
                continue;
            }
            if (at == sortedMarks.size() || row->m_audioMark != sortedMarks[at])
                return false;
            ++at;
        }
        return at == sortedMarks.size();
    };
    if (inOrder()) {
        // The very list, shared, when nothing stands before or between.
        if (onlyMarkRows && rows.isEmpty()) {
            if (reused)
                *reused = reused->isEmpty() ? current : *reused + current;
            return current;
        }
        for (const Ref &row : current)
            if (row && row->m_audioMark)
                take(row);
        return rows;
    }
    // Otherwise by mark: index the current rows once rather than search per
    // mark (by position, so that indexing takes no reference on the row).
    QHash<const CVLAudioMark *, qsizetype> byMark;
    byMark.reserve(current.size());
    for (qsizetype i = 0; i < current.size(); ++i)
        if (const Ref &row = current[i]; row && row->m_audioMark)
            byMark.insert(row->m_audioMark.get(), i);
    if (const qsizetype toMake = sortedMarks.size() - byMark.size(); toMake > 1) {
        arena = pf::BatchArena::create(size_t(toMake) * (sizeof(CVLAudioMarkProxy) + 64));
        heldMarks = std::make_shared<const QList<Mark>>(sortedMarks);
    }
    for (const Mark &mark : sortedMarks) {
        if (const auto found = byMark.constFind(mark.get()); found != byMark.constEnd())
            take(current[*found]);
        else
            rows.append(made(mark, nullptr));
    }
    refreshFresh();
    return rows;
}
