#pragma once
// The engine's own copy of one stored mark: its positions, delay, type and
// planned parameter changes, refreshed by observation of the stored mark so
// that the engine can rebuild the mark's actions when something that matters
// to playback changed.
#include "CVLAudioFileLocation.h"
#include "CVLAudioPlaybackTypes.h"
#include "CVLKeyValueObserver.h"
#include "ManagedObject.h"
#include "Object.h"

#include <QList>
#include <QString>
#include <atomic>
#include <compare>
#include <memory>
#include <mutex>
#include <vector>

namespace pf {
class BatchArena;
}

class CVLAudioMark;
struct CVLAudioMarkPlaybackFields;
class CVLPlaybackParams;
class CVLAudioPlaybackMark;

// The planned parameter changes of one mark, as read from its stored mark.
class CVLAudioPlaybackParameters {
public:
    CVLAudioPlaybackParameters() = default;
    explicit CVLAudioPlaybackParameters(CVLAudioMark &audioMark);
    [[nodiscard]] static std::shared_ptr<CVLAudioPlaybackParameters> parametersFromAudioMark(CVLAudioMark &audioMark);

    // Fills `changes` from the stored mark's flags, incremental bits and change
    // set (the caller is on the mark's queue).
    static void getParameterChanges(CVLAudioParameterChanges &changes, CVLAudioMark &audioMark);
    // The same from flags and incremental bits already read; the change set
    // is read only when a flag is set.
    static void fillParameterChanges(CVLAudioParameterChanges &changes, uint64_t flags, uint64_t incrementalBits,
                                     CVLAudioMark &audioMark);
    // Re-reads on the stored mark's queue; true when anything differs.
    [[nodiscard]] bool getParameterChangesFromAudioMark(CVLAudioMark &audioMark);

    // 0.0 and no change above type 5.
    [[nodiscard]] float valueForParamType(int type) const;
    [[nodiscard]] int32_t changeForParamType(int type) const;
    [[nodiscard]] const CVLAudioParameterChanges &parameterChanges() const { return m_parameterChanges; }
    [[nodiscard]] uint64_t changes() const { return m_changes; }
    [[nodiscard]] uint64_t incremental() const { return m_incremental; }
    void clearParameterChanges();

private:
    friend class CVLAudioPlaybackMark;

    CVLAudioParameterChanges m_parameterChanges{};
    uint64_t m_changes = 0;
    uint64_t m_incremental = 0;
};

// The engine's side of a mark: told which marks' actions must be rebuilt, and
// the lock under which a mark's refresh writes what the builder reads.
class CVLAudioPlaybackMarkProtocol {
public:
    virtual ~CVLAudioPlaybackMarkProtocol() = default;
    virtual void updateActionsForMark(const std::shared_ptr<CVLAudioPlaybackMark> &mark) = 0;
    virtual std::mutex &markUpdateLock() = 0;
};

class CVLAudioPlaybackMark : public pf::Object {
public:
    using Ref = std::shared_ptr<CVLAudioPlaybackMark>;
    using Delegate = std::weak_ptr<CVLAudioPlaybackMarkProtocol>;

    static inline const QString kValueChangedNotification = QStringLiteral("kCVLAudioMarkValueChangedNotificationName");
    static inline const QString kLoopMarkEndValueChangedNotification =
        QStringLiteral("kCVLLoopMarkEndValueChangedNotificationName");
    static inline const QString kIndexChangeNotification = QStringLiteral("kCVLAudioMarkIndexChangeNotificationName");
    static inline const QString kUserTouchingChangeNotification =
        QStringLiteral("kCVLAudioMarkUserTouchingChangeNotificationName");

    // Use the factories. With an arena, the mark's locations are made in it too.
    explicit CVLAudioPlaybackMark(double framesPerSecond, bool searching, pf::BatchArena *arena = nullptr);
    ~CVLAudioPlaybackMark() override;

    // Observes and reads the stored mark at once (the first refresh is not
    // reported to the delegate; its notices are posted like any later change's).
    [[nodiscard]] static Ref markForAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark, Delegate delegate,
                                              double framesPerSecond = CVLAudioFileLocation::kDefaultFramesPerSecond);
    // The marks of a song being bound, in one pass over its stored marks (the
    // caller is on their queue; the list as the song's relationship holds it);
    // anything but a stored mark is passed over. Each is observed and read as
    // above, but its first read posts nothing: none of them moved. Their
    // stored marks are held through one share of the list, all together.
    [[nodiscard]] static std::vector<Ref> marksForAudioMarks(const QList<pf::ManagedObjectRef> &audioMarks,
                                                             const Delegate &delegate, double framesPerSecond);
    // Wraps a stored mark without reading or observing it: only for look-ups.
    [[nodiscard]] static Ref markSearchingForAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark);

    void setAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark);
    // Refreshes from the stored mark (caller on its queue); true when the
    // mark's actions must be rebuilt.
    [[nodiscard]] bool setDataFromMark();

    // ---- order and identity ----
    // By location, then type (lower first), then two Loop marks by loop end.
    [[nodiscard]] std::weak_ordering compare(const CVLAudioPlaybackMark &other) const;
    [[nodiscard]] std::weak_ordering compareTypes(const CVLAudioPlaybackMark &other) const;
    [[nodiscard]] bool isEqual(const CVLAudioPlaybackMark &other) const { return m_audioMark == other.m_audioMark; }
    [[nodiscard]] size_t hash() const { return std::hash<const void *>()(m_audioMark.get()); }
    QString description() const override;

    // ---- fields ----
    [[nodiscard]] bool userTouching() const { return m_userTouching; }
    [[nodiscard]] int32_t audioMarkType() const { return m_audioMarkType; }
    void setAudioMarkType(int32_t type) { m_audioMarkType = type; }
    [[nodiscard]] const std::shared_ptr<CVLAudioMark> &audioMark() const { return m_audioMark; }
    [[nodiscard]] const CVLAudioFileLocation::Ref &location() const { return m_location; }
    [[nodiscard]] const CVLAudioFileLocation::Ref &endLocation() const { return m_endLocation; }
    [[nodiscard]] const CVLAudioFileLocation::Ref &loopEndLocation() const { return m_loopEndLocation; }
    [[nodiscard]] double delayTime() const { return m_delayTime; }
    // Replaced, never written, when the mark's changes change: a builder may
    // hold it. Marks that change nothing share one; nil until first read.
    [[nodiscard]] const std::shared_ptr<const CVLAudioPlaybackParameters> &parameterChanges() const;
    [[nodiscard]] uint64_t index() const { return m_index.load(); }
    [[nodiscard]] int64_t loopRepeatCount() const { return m_loopRepeatCount; }
    [[nodiscard]] int64_t loopCounter() const { return m_loopCounter; }
    [[nodiscard]] const std::shared_ptr<CVLPlaybackParams> &playbackParams() const { return m_playbackParams; }
    [[nodiscard]] bool isSearching() const { return m_searching; }
    [[nodiscard]] bool isObserving() const { return m_observing; }
    [[nodiscard]] double framesPerSecond() const { return m_location->framesPerSecond(); }
    void setFramesPerSecond(double framesPerSecond);
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

    // For the watch of the stored marks: a new sorted index, and the refresh
    // a change of the stored mark or its parameter set schedules on its queue.
    void setIndex(uint64_t index) { m_index = index; }
    void scheduleRefresh();

private:
    // Joins the stored mark's watch and reads it (caller on its queue).
    void observeAndRead();
    // The read alone, for a caller that joins the watch for this mark on the
    // same queue with no change possible in between.
    void readObserved();
    bool setDataFromFields(const CVLAudioMarkPlaybackFields &fields);
    void stopObserving();
    void stopObservingPlaybackParams();

    bool m_userTouching = false;
    int32_t m_audioMarkType = 0;
    Delegate m_delegate;
    std::shared_ptr<CVLAudioMark> m_audioMark;
    CVLAudioFileLocation::Ref m_location;
    CVLAudioFileLocation::Ref m_endLocation;
    double m_delayTime = 0.0;
    // Nil once read stands for the set shared by marks that change nothing:
    // a song's marks mostly change nothing, and sharing that set took two
    // atomic operations on one count per mark bound and let go.
    std::shared_ptr<const CVLAudioPlaybackParameters> m_parameterChanges;
    bool m_parametersRead = false;
    std::atomic<uint64_t> m_index{0}; // written by the observation on the store's queue
    int64_t m_loopRepeatCount = 0;
    int64_t m_loopCounter = 0;
    CVLAudioFileLocation::Ref m_loopEndLocation;
    bool m_observing = false;
    std::shared_ptr<CVLPlaybackParams> m_playbackParams;
    bool m_observingPlaybackParams = false;
    bool m_searching = false;
    bool m_read = false; // the stored mark was read once since it was set
    bool m_quietFirstRead = false;
};
