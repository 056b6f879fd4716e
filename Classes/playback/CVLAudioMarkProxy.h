#pragma once
// One row of the marks list: the observable interface-side mirror of a stored
// mark (or, first, of the song's Segue starting values) with what the row
// shows of the playback controller's state: the pan modes, whether the mark
// plays next, the selection mode and whether it carries the keyboard
// (secondary) selection. Views bind to rows, never to stored marks.
//
// A mark row copies the mark's shown values and refreshes them whenever the
// mark changes; until the first refresh (scheduled on the mark's store queue
// when the row is bound) they are nil. The new rows of a list fill their
// values in when first read or observed, whichever comes first: a song of
// thousands of marks shows a few dozen rows, and until then nobody can tell
// a row filled in late from one filled in as the list was made (a row not
// filled in follows nothing; it reads its mark as it then stands). Edits go back to the stored mark on its
// store queue and return through the refresh, after the store's own rules
// (trimming, rounding, ranges, derived labels) have applied: a setter never
// changes the row's own value. The Segue row keeps its values in itself and
// writes nothing.
//
// A search key (proxySearchingFor…) holds only a mark or a parameter set and
// observes nothing: it exists to find the live row of that object.
//
// Main thread only: the marks belong to the main-queue store context.
#include "Object.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class AudioPlaybackController;
class CVLAudioMark;
class CVLKVOManager;
class CVLNameValue;
class CVLPlaybackParams;

// X(index, key, Key): the keys a row lets views edit, in their fixed order.
#define CVLAudioMarkProxy_MODIFIABLE_KEYS(X)                                                                           \
    X(0, audioMarkType, AudioMarkType)                                                                                 \
    X(1, audioMarkLabel, AudioMarkLabel)                                                                               \
    X(2, label, Label)                                                                                                 \
    X(3, shortLabel, ShortLabel)                                                                                       \
    X(4, colorName, ColorName)                                                                                         \
    X(5, time, Time)                                                                                                   \
    X(6, loopTime, LoopTime)                                                                                           \
    X(7, textNote, TextNote)                                                                                           \
    X(8, delayTime, DelayTime)                                                                                         \
    X(9, changePeriod, ChangePeriod)                                                                                   \
    X(10, changeFlags, ChangeFlags)                                                                                    \
    X(11, changeFlagFileGain, ChangeFlagFileGain)                                                                      \
    X(12, changeFlagFilePan, ChangeFlagFilePan)                                                                        \
    X(13, changeFlagLineGain, ChangeFlagLineGain)                                                                      \
    X(14, changeFlagLinePan, ChangeFlagLinePan)                                                                        \
    X(15, changeFlagTempo, ChangeFlagTempo)                                                                            \
    X(16, changeFlagPitch, ChangeFlagPitch)                                                                            \
    X(17, changeIncremental, ChangeIncremental)                                                                        \
    X(18, changeIncrementalTempo, ChangeIncrementalTempo)                                                              \
    X(19, changeIncrementalPitch, ChangeIncrementalPitch)

class CVLAudioMarkProxy : public pf::Object {
    PF_KEY_TABLE
public:
    using Ref = std::shared_ptr<CVLAudioMarkProxy>;
    using Mark = std::shared_ptr<CVLAudioMark>;
    using Params = std::shared_ptr<CVLPlaybackParams>;

    static constexpr int kModifiableKeyCount = 20;
    static constexpr int kSegueEntryCount = 6;
    // Two marks closer than this (seconds) stand at the same time.
    static constexpr double kOrderTolerance = 0.0001;

    // What decides whether a row carries the secondary selection, read once
    // from the controller for all its rows.
    struct SecondarySelection {
        Mark select;         // the controller's secondary selection
        Mark selectedByUser; // the mark the user chose: never highlighted twice
        bool hidden = false; // the highlight is hidden
        // Stopped with auto-select on: navigation selects the mark itself.
        bool suppressed = false;
        bool operator==(const SecondarySelection &) const = default;
    };
    [[nodiscard]] static SecondarySelection secondarySelectionOf(const AudioPlaybackController &controller);

    // What a row shows of its controller.
    struct Shown {
        std::shared_ptr<AudioPlaybackController> controller;
        int mediaPanMode = 0, inputPanMode = 0;
        Mark upNext;
        SecondarySelection secondary;
        quint64 markSelectionMode = 0;
    };

    // What the row mirrors of its mark and shows of it (its icon, tool tip,
    // change grid's text; nil until it does): kept apart, made on the first
    // refresh, so that the rows of a song nobody reads are small to make and
    // to free.
    struct Mirrored {
        std::array<QVariant, kModifiableKeyCount> values;
        QVariant sortedIndex, audioMarkShortLabel, audioMarkLongLabel;
        QImage iconForMark;
        QString imageName, toolTip;
        quint64 segueRows = 0;
        QString segueChanges;
    };

    // A bare row; use the factories below, which bind it.
    CVLAudioMarkProxy();
    ~CVLAudioMarkProxy() override;

    [[nodiscard]] static Ref proxyForAudioMark(const Mark &mark);
    [[nodiscard]] static Ref proxySearchingForAudioMark(const Mark &mark);
    [[nodiscard]] static Ref proxyForSegueParams(const Params &params);
    [[nodiscard]] static Ref proxySearchingForSegueParams(const Params &params);

    // The rows for `sortedMarks`, led by a Segue row when `segueParams` is given;
    // rows of `current` whose mark (or Segue set) is still listed are reused
    // and, when `reused` is given, also listed there. New rows start out
    // showing `shown` and their marks' values; reused rows are left as they are.
    [[nodiscard]] static QList<Ref> proxyArrayForSegueParams(const Params &segueParams, const QList<Mark> &sortedMarks,
                                                             const QList<Ref> &current, const Shown &shown,
                                                             QList<Ref> *reused = nullptr);

    // Shows `shown`, through the setters (each announcing).
    void show(const Shown &shown);

    // Owning the stored mark itself, whatever holds it for the row.
    [[nodiscard]] Mark audioMark() const;
    [[nodiscard]] Params segueParams() const { return m_segueParams; }
    [[nodiscard]] bool isSegueRow() const { return m_segueParams != nullptr; }
    [[nodiscard]] bool isSearchKey() const { return !m_setUp; }

    // ---- mirrored values (nil until the first refresh) ----
    [[nodiscard]] static const QStringList &modifiableKeys();
    // The keys the refresh compares, in its order: the modifiable ones and
    // the three copied ones.
    [[nodiscard]] static const QStringList &audioMarkProperties();
    [[nodiscard]] QVariant modifiableValue(int index) const;
    // The edit path of the modifiable key at `index` (see the class comment).
    void setModifiableValue(int index, const QVariant &value);
#define CVLAudioMarkProxy_DECLARE(index, key, Key)                                                                     \
    [[nodiscard]] QVariant key() const                                                                                 \
    {                                                                                                                  \
        return mirrored().values[index];                                                                               \
    }                                                                                                                  \
    void set##Key(const QVariant &value)                                                                               \
    {                                                                                                                  \
        setModifiableValue(index, value);                                                                              \
    }
    CVLAudioMarkProxy_MODIFIABLE_KEYS(CVLAudioMarkProxy_DECLARE)
#undef CVLAudioMarkProxy_DECLARE
        [[nodiscard]] QVariant sortedIndex() const
    {
        return mirrored().sortedIndex;
    }
    [[nodiscard]] QVariant audioMarkShortLabel() const
    {
        return mirrored().audioMarkShortLabel;
    }
    [[nodiscard]] QVariant audioMarkLongLabel() const
    {
        return mirrored().audioMarkLongLabel;
    }

    // ---- derived ----
    [[nodiscard]] QImage iconForMark() const
    {
        return mirrored().iconForMark;
    }
    [[nodiscard]] QString imageName() const
    {
        return mirrored().imageName;
    }
    [[nodiscard]] QString toolTip() const
    {
        return mirrored().toolTip;
    }
    // "A | " and "B | " for a Loop mark; nil otherwise.
    [[nodiscard]] QString prependTextForMarkTime() const;
    [[nodiscard]] QString prependTextForLoopTime() const;
    [[nodiscard]] bool editable() const
    {
        return m_editable;
    }
    void setEditable(bool editable)
    {
        changeValue(u"editable", m_editable, editable);
    }
    // Views observe this one key for every shown change of the row.
    [[nodiscard]] qint64 uiKVOs() const
    {
        return 0;
    }
    // The mark's change set, read on its store queue; none on the Segue row
    // and for a deleted mark.
    [[nodiscard]] Params changePlaybackParams() const;

    // ---- the change grid: three columns of two entries ----
    [[nodiscard]] std::shared_ptr<CVLNameValue> segueEntry(int index) const;
    [[nodiscard]] QVariantList segueNameValues() const;
    [[nodiscard]] quint64 segueRows() const
    {
        return mirrored().segueRows;
    }
    [[nodiscard]] QString segueChanges() const
    {
        return mirrored().segueChanges;
    }
    // An index of six or more is ignored.
    void setSegueName(const QString &name, const QVariant &value, int index);
    // Clears the entries from `from` up to, not including, `to`.
    void clearSegueNameValuesFromIndex(int from, int to);

    // ---- pushed by the controller ----
    [[nodiscard]] int mediaPanMode() const
    {
        return m_mediaPanMode;
    }
    void setMediaPanMode(int mode);
    [[nodiscard]] int inputPanMode() const
    {
        return m_inputPanMode;
    }
    void setInputPanMode(int mode);
    [[nodiscard]] bool isUpNext() const
    {
        return m_isUpNext;
    }
    void audioMarkUpNextChanged(const Mark &upNext);
    [[nodiscard]] quint64 markSelectionMode() const
    {
        return m_markSelectionMode;
    }
    void setMarkSelectionMode(quint64 mode);
    [[nodiscard]] bool hasSecondarySelection() const
    {
        return m_hasSecondarySelection;
    }
    // Reads the selection from the controller the row belongs to.
    void setupSecondarySelection();
    // The same with the controller's selection read once by a caller that
    // sets up all its rows.
    void setupSecondarySelection(const SecondarySelection &selection);
    void setPlaybackController(const std::shared_ptr<AudioPlaybackController> &controller)
    {
        m_controller = controller;
    }

    // ---- identity: by mark and parameter set ----
    [[nodiscard]] bool isEqual(const CVLAudioMarkProxy &other) const;
    [[nodiscard]] bool isEqual(const CVLAudioMark &mark) const
    {
        return m_audioMark.get() == &mark;
    }
    [[nodiscard]] bool isEqual(const CVLPlaybackParams &params) const
    {
        return m_segueParams.get() == &params;
    }
    [[nodiscard]] std::size_t hash() const;
    // For hashed sets of rows in which a search key finds the live row.
    struct Hash {
        std::size_t operator()(const Ref &row) const { return row ? row->hash() : 0; }
    };
    struct Equal {
        bool operator()(const Ref &a, const Ref &b) const { return a && b ? a->isEqual(*b) : a == b; }
    };

    // ---- order: negative when this row comes first ----
    [[nodiscard]] int compare(const CVLAudioMarkProxy &other) const;
    [[nodiscard]] int compareBackwards(const CVLAudioMarkProxy &other) const
    {
        return other.compare(*this);
    }

    // ---- the steps the row runs itself, open for the tests ----
    void updateAllProperties();
    void setupSegueChanges();

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

private:
    void setupCVLAudioMarkProxy();
    void setAudioMark(const Mark &mark);
    void setSegueParams(const Params &params);
    // Binds without scheduling the first refresh (setAudioMark schedules it).
    void bindAudioMark(const Mark &mark);
    // Only the mark and the watch of it: the first step of binding; the list
    // builder does the others itself, for all the rows it makes at once.
    void watchAudioMark(const Mark &mark);
    // The marks' readers of the refreshed keys, looked up once for a batch of rows.
    struct MarkReaders;
    void updateAllProperties(const MarkReaders &readers);
    CVLKVOManager &kvoManager();
    void doSetValue(const QString &key, const QVariant &value);
    void doSetModifiable(int index, const QVariant &value);
    void setupIcon();
    void setupMarkSegueChanges();
    void setupSegueRowChanges();
    void setSegueChangesText(const QString &text);
    // Follows the mark's change set while the grid shows its values.
    void observeChangeSet(const Params &params);
    [[nodiscard]] bool hasMark() const
    {
        return m_audioMark != nullptr;
    }
    // The row with its values, filling them in first if it has not yet.
    [[nodiscard]] const CVLAudioMarkProxy &filledIn() const
    {
        if (m_readersForFillIn)
            const_cast<CVLAudioMarkProxy &>(*this).fillIn();
        return *this;
    }
    void fillIn();
    // The mirrored values, filled in; nil ones where the row has none.
    [[nodiscard]] const Mirrored &mirrored() const;
    [[nodiscard]] Mirrored &mirroredForWriting();

    Mark m_audioMark;
    Params m_segueParams;
    Params m_observedChangeSet;
    // Set while a list's new row waits to fill in its values: the readers the
    // list looked up once for all its rows.
    std::shared_ptr<const MarkReaders> m_readersForFillIn;
    std::shared_ptr<CVLKVOManager> m_kvoManager;
    std::weak_ptr<AudioPlaybackController> m_controller;

    std::unique_ptr<Mirrored> m_mirrored;

    // The change grid's entries, made when first asked for (most rows of a
    // song never show a change): a row is made for every mark of a song
    // bound afresh, so its size is paid thousands of times a switch.
    using SegueEntries = std::array<std::shared_ptr<CVLNameValue>, kSegueEntryCount>;
    mutable std::unique_ptr<SegueEntries> m_segue;

    quint64 m_markSelectionMode = 0;
    int m_mediaPanMode = 0, m_inputPanMode = 0;
    bool m_setUp = false;
    bool m_watchesMark = false;
    bool m_editable = false;
    bool m_isUpNext = false, m_hasSecondarySelection = false;
};
