#pragma once
// One mark of a song: a loop, a position or a skip point on its timeline, with
// its labels, note, delay, loop repeats and the parameter changes that take
// effect when playback reaches it.
//
// Numbers are boxed (an invalid QVariant is nil), a null text is nil. The
// setters of the keys with rules (times, type, labels, index, change bits) run
// those rules also when the key is set through key-value coding, and announce
// their keys themselves. Derived values (labels to show, the change-bit
// booleans) are rebuilt whenever a mark is loaded.
#include "CVLAudioMark_Keys.h"
#include "CVLManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <memory>
#include <span>

class CVLMediaItemLocalData;
class CVLPlaybackParams;
class CVLAudioMark;

using CVLAudioMarkRef = std::shared_ptr<CVLAudioMark>;

enum CVLAudioMarkType : int {
    CVLAudioMarkTypeUndefined = 0,
    CVLAudioMarkTypeLoop = 1,
    CVLAudioMarkTypePosition = 2,
    CVLAudioMarkTypeSkip = 3,
};

// Bits of `changeFlags` (and, for tempo and pitch, of `changeIncremental`).
enum CVLAudioMarkChangeFlag : quint64 {
    CVLAudioMarkChangeFlagTempo = 1,
    CVLAudioMarkChangeFlagPitch = 2,
    CVLAudioMarkChangeFlagFilePan = 4,
    CVLAudioMarkChangeFlagFileGain = 8,
    CVLAudioMarkChangeFlagLinePan = 16,
    CVLAudioMarkChangeFlagLineGain = 32,
};

class CVLAudioMark : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLAudioMark");
    static inline const QString kCVLAudioMarkUserTouchingChangeNotificationName =
        QStringLiteral("kCVLAudioMarkUserTouchingChangeNotificationName");
    // Two times closer than this are the same time.
    static constexpr double kTimeTolerance = 0.0001;

    // A new mark in the context with a change set of its own (starting from the
    // parameter defaults).
    static CVLAudioMarkRef createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    // The same, its change set holding the stored values of one just made
    // (see CVLPlaybackParams::createWithStoredValues): for many new marks.
    static CVLAudioMarkRef createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context,
                                           const QVariantList &freshChangeSetValues);

    // ---- dictionary form ----
    // The stored attributes, plus "changePlaybackParams" when the mark has a change set.
    [[nodiscard]] QVariantMap asDictionary() const;
    // Fills the mark from a mark dictionary; anything but a map is ignored.
    void updateFromDictionary(const QVariant &dictionary);

    // ---- times in seconds (a missing value reads 0) ----
    [[nodiscard]] double timeAsInterval() const;
    void setTimeAsInterval(double value);
    [[nodiscard]] double loopTimeAsInterval() const;
    void setLoopTimeAsInterval(double value);
    [[nodiscard]] double delayTimeAsInterval() const;
    void setDelayTimeAsInterval(double value);
    [[nodiscard]] double changePeriodAsInterval() const;
    void setChangePeriodAsInterval(double value);

    // ---- type ----
    // Values of 4 and above, and negative ones, read as 0.
    [[nodiscard]] int type() const;
    void setType(int type);
    [[nodiscard]] bool canSegue() const;

    // ---- labels and index ----
    [[nodiscard]] qint64 index() const;
    void setIndex(qint64 index); // a negative index is stored as 0
    [[nodiscard]] QString audioMarkLabelForLabel(const QString &label) const;
    [[nodiscard]] QString audioMarkShortLabelForLabel(const QString &shortLabel) const;
    void updateAudioMarkLabel();
    void updateAudioMarkShortLabel();
    void updateAudioMarkLongLabel();

    // ---- change bits ----
    [[nodiscard]] quint64 changeFlagsAsBits() const;
    void setChangeFlagsAsBits(quint64 bits);
    [[nodiscard]] quint64 changeIncrementalAsBits() const;
    void setChangeIncrementalAsBits(quint64 bits);

    [[nodiscard]] qint64 loopRepeatCountAsInt() const;
    void setLoopRepeatCountAsInt(qint64 count);

    // While the user drags the mark; posts the touching notification.
    [[nodiscard]] bool userTouching() const;
    void setUserTouching(bool touching);

    // ---- order ----
    // By time (within the tolerance), then type, then (two loops) loop end.
    [[nodiscard]] int compare(const CVLAudioMark &other) const;
    [[nodiscard]] int compareBackwards(const CVLAudioMark &other) const;
    // Keeps the chain in order after the mark's time changed: swaps the mark
    // with a neighbour it passed (returns its old index), re-sorts the song
    // when it moved further (returns the largest qint64), else returns the index.
    qint64 checkSortedIndex();
    // All marks of the song sorted (ascending: by compare), numbered 1 to n
    // from the earliest and linked into a chain in time order.
    static QList<CVLAudioMarkRef> sortedAudioMarksOfSong(pf::ManagedObject &song, bool ascending);

    // ---- texts ----
    static QString stringForAudioMarkType(int type);
    static QString descriptionForAudioMarkType(int type);
    static QString imageNameForAudioMarkType(int type);
    static QImage iconForAudioMarkType(int type);
    static QString logStringForAudioMarkType(int type);
    static QString stringForLoopRepeatCount(qint64 count);
    static QString logStringForAudioMark(const CVLAudioMark *mark, double timeIfNil, quint64 indexIfNil);
    [[nodiscard]] QImage iconForMark() const;
    [[nodiscard]] QString prependTextForMarkTime() const;
    [[nodiscard]] QString prependTextForLoopTime() const;
    [[nodiscard]] QString stringForTypeAndIndex() const;
    // Delay, loop repeats, the changes and the change period, "; "-separated;
    // nil when there is nothing to list.
    [[nodiscard]] QString optionsAsStringWithFilePanMode(int filePanMode, int inputPanMode) const;

    // ---- stored object ----
    [[nodiscard]] const pf::KeyTable &keyTable() const override;
    [[nodiscard]] bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    [[nodiscard]] QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
    void awakeFromFetch() override;

    CVL_STORED_KEYS(CVLAudioMark_ATTRIBUTES, CVLAudioMark_RELATIONSHIPS)

private:
    pf::Status doSetTime(const QVariant &value);
    pf::Status doSetLoopTime(const QVariant &value);
    pf::Status doSetAudioMarkType(const QVariant &value);
    pf::Status doSetLabel(const QVariant &value);
    pf::Status doSetShortLabel(const QVariant &value);
    pf::Status doSetSortedIndex(const QVariant &value);
    pf::Status doSetRounded(const QString &key, const QVariant &value);
    pf::Status doSetChangeFlags(const QVariant &value);
    pf::Status doSetChangeIncremental(const QVariant &value);
    pf::Status doSetBit(const QString &bitsKey, quint64 bit, const QVariant &value);
    void writeBitMirrors(const QString &bitsKey, quint64 oldBits, quint64 newBits, bool announce);
    [[nodiscard]] qint64 rawType() const;
    void updateAudioMarkLabels();
    void swapWithPrevious(CVLAudioMark &previous);
};

// What playback needs of a stored mark, each value as its plain accessor gives
// it: missing numbers read 0, the type is clamped as type() does.
struct CVLAudioMarkPlaybackFields {
    double time = 0.0;
    double loopTime = 0.0; // as stored; only a Loop mark's means anything
    double delayTime = 0.0;
    double changePeriod = 0.0;
    int type = CVLAudioMarkTypeUndefined;
    qint64 loopRepeatCount = 0;
    quint64 changeFlags = 0;
    quint64 changeIncremental = 0;
    quint64 sortedIndex = 0; // 0 also when the mark has none yet
    bool userTouching = false;
};

// Reads many marks' values by their positions in the entity, found once,
// instead of a key-value look-up per value: binding a song reads every value
// of every mark. Positions are found again when a mark of another entity
// description comes. Use it where the marks may be read (their context's
// queue); one reader serves one thread at a time.
class CVLAudioMarkReader {
public:
    // The calling thread's own reader, its positions found once.
    [[nodiscard]] static CVLAudioMarkReader &ofThisThread();

    [[nodiscard]] CVLAudioMarkPlaybackFields fields(const CVLAudioMark &mark);
    [[nodiscard]] double time(const CVLAudioMark &mark);
    [[nodiscard]] CVLAudioMarkRef nextAudioMark(const CVLAudioMark &mark);
    [[nodiscard]] CVLAudioMarkRef previousAudioMark(const CVLAudioMark &mark);
    // For a walk along the marks' links: asks for the list that holds the
    // mark's next link, a few marks before the walk reads it (a memory hint
    // only; nothing is read into the reader's result).
    void hintNextAhead(const CVLAudioMark &mark);
    // The positions of the values `fields` reads, of the time and of the next
    // link, for memory hints of a pass that reads only those
    // (ManagedObject::hintStorageAhead); held by the reader, as long as it.
    [[nodiscard]] std::span<const int> fieldAttributes(const CVLAudioMark &mark);
    [[nodiscard]] std::span<const int> timeAttribute(const CVLAudioMark &mark);
    [[nodiscard]] std::span<const int> nextRelationship(const CVLAudioMark &mark);
    [[nodiscard]] std::shared_ptr<CVLPlaybackParams> changePlaybackParams(const CVLAudioMark &mark);

private:
    void resolve(const CVLAudioMark &mark);

    const pf::EntityDescription *m_entity = nullptr;
    int m_time = -1;
    int m_loopTime = -1;
    int m_delayTime = -1;
    int m_changePeriod = -1;
    int m_type = -1;
    int m_loopRepeatCount = -1;
    int m_changeFlags = -1;
    int m_changeIncremental = -1;
    int m_sortedIndex = -1;
    int m_userTouching = -1;
    int m_next = -1;
    int m_previous = -1;
    int m_changePlaybackParams = -1;
    std::array<int, 10> m_fieldAttributes{};
};
