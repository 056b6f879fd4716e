#include "CVLAudioPlaybackMark.h"

#include "Assert.h"
#include "BatchArena.h"
#include "CVLAudioMark.h"
#include "CVLPlaybackParams.h"
#include "CVLStoredValues.h"
#include "KeyWatch.h"
#include "NSObject_CVLObserving.h"
#include "NotificationCenter.h"

#include <QStringList>

#include <algorithm>

#include <utility>

namespace {

bool validType(int type)
{
    return type >= 0 && type < kCVLAudioPlaybackParamTypeCount;
}

void post(const QString &name, const std::shared_ptr<CVLAudioMark> &audioMark, const QVariantMap &userInfo = {})
{
    pf::Notification notification;
    notification.name = name;
    notification.sender = audioMark.get();
    notification.object = audioMark;
    notification.userInfo = userInfo;
    pf::NotificationCenter::defaultCenter().post(notification);
}

qulonglong indexOf(const QVariant &value)
{
    return pf::isNilOrNull(value) ? 0 : value.toULongLong();
}

// Every engine mark of the process shares one watch of the stored marks and
// one of their parameter sets: binding a song of many marks then costs an
// entry per mark, not a registration per mark.
pf::KeyWatch &storedMarkWatch(CVLAudioMark &any)
{
    static const auto watch = [&any] {
        QStringList keys = any.keyPathsForValuesAffectingValueForKey(CVLAudioMark::Keys::engineKVOs);
        keys << CVLAudioMark::Keys::sortedIndex;
        return pf::KeyWatch::create(keys, [](pf::Object &changed, const QString &key, pf::Object &observer) {
            auto &mark = static_cast<CVLAudioPlaybackMark &>(observer);
            if (key == CVLAudioMark::Keys::sortedIndex)
                mark.setIndex(indexOf(changed.valueForKey(key).valueOr(QVariant())));
            else
                mark.scheduleRefresh();
        });
    }();
    return *watch;
}

// The set of every mark that changes nothing.
const std::shared_ptr<const CVLAudioPlaybackParameters> &noParameterChanges()
{
    static const auto none = std::make_shared<const CVLAudioPlaybackParameters>();
    return none;
}

pf::KeyWatch &parameterSetWatch()
{
    static const auto watch = pf::KeyWatch::create({}, [](pf::Object &, const QString &, pf::Object &observer) {
        static_cast<CVLAudioPlaybackMark &>(observer).scheduleRefresh();
    });
    return *watch;
}

} // namespace

// ---- parameters ----

CVLAudioPlaybackParameters::CVLAudioPlaybackParameters(CVLAudioMark &audioMark)
{
    (void)getParameterChangesFromAudioMark(audioMark); // a first read: everything is new
}

std::shared_ptr<CVLAudioPlaybackParameters> CVLAudioPlaybackParameters::parametersFromAudioMark(CVLAudioMark &audioMark)
{
    return std::make_shared<CVLAudioPlaybackParameters>(audioMark);
}

void CVLAudioPlaybackParameters::getParameterChanges(CVLAudioParameterChanges &changes, CVLAudioMark &audioMark)
{
    fillParameterChanges(changes, audioMark.changeFlagsAsBits(), audioMark.changeIncrementalAsBits(), audioMark);
}

void CVLAudioPlaybackParameters::fillParameterChanges(CVLAudioParameterChanges &changes, uint64_t flags,
                                                      uint64_t incrementalBits, CVLAudioMark &audioMark)
{
    // Only tempo and pitch can change by steps; a stray bit of another type
    // in the stored set must not turn a gain or pan target into an increment.
    const uint64_t incremental = incrementalBits & (CVLAudioMarkChangeFlagTempo | CVLAudioMarkChangeFlagPitch);
    changes.fill({});
    if (!flags)
        return;
    const auto params = CVLAudioMarkReader::ofThisThread().changePlaybackParams(audioMark);
    for (int type = 0; type < kCVLAudioPlaybackParamTypeCount; ++type) {
        const uint64_t bit = CVLPlaybackParamsTypes::flagForPlaybackParamType(type);
        if (!(flags & bit))
            continue;
        changes[size_t(type)].type =
            (incremental & bit) ? CVLAudioParameterChangeIncremental : CVLAudioParameterChangeAbsolute;
        changes[size_t(type)].value = params ? params->valueForParamType(type).toFloat() : 0.0f;
    }
}

bool CVLAudioPlaybackParameters::getParameterChangesFromAudioMark(CVLAudioMark &audioMark)
{
    uint64_t flags = 0;
    uint64_t incremental = 0;
    CVLAudioParameterChanges changes{};
    audioMark.cvlPerformBlockAndWait([&] {
        flags = audioMark.changeFlagsAsBits();
        incremental = audioMark.changeIncrementalAsBits();
        fillParameterChanges(changes, flags, incremental, audioMark);
    });
    bool differs = false;
    if (flags != m_changes) {
        m_changes = flags;
        differs = true;
    }
    if (incremental != m_incremental) {
        m_incremental = incremental;
        differs = true;
    }
    if (changes != m_parameterChanges) {
        m_parameterChanges = changes;
        differs = true;
    }
    return differs;
}

float CVLAudioPlaybackParameters::valueForParamType(int type) const
{
    return validType(type) ? m_parameterChanges[size_t(type)].value : 0.0f;
}

int32_t CVLAudioPlaybackParameters::changeForParamType(int type) const
{
    return validType(type) ? m_parameterChanges[size_t(type)].type : CVLAudioParameterChangeNone;
}

void CVLAudioPlaybackParameters::clearParameterChanges()
{
    m_parameterChanges.fill({});
    m_changes = 0;
    m_incremental = 0;
}

// ---- mark ----

namespace {

// A mark's start and end, made and let go together: binding a song makes a
// pair per mark. Neither follows another object's value (that takes a
// location owned on its own), so each is shared through the pair's count.
struct LocationPair {
    explicit LocationPair(double framesPerSecond) : start(framesPerSecond), end(framesPerSecond) {}
    CVLAudioFileLocation start;
    CVLAudioFileLocation end;
};

} // namespace

CVLAudioPlaybackMark::CVLAudioPlaybackMark(double framesPerSecond, bool searching, pf::BatchArena *arena)
    : m_searching(searching)
{
    auto pair = arena ? std::allocate_shared<LocationPair>(pf::BatchAllocator<LocationPair>(*arena), framesPerSecond)
                      : std::make_shared<LocationPair>(framesPerSecond);
    CVLAudioFileLocation *end = &pair->end;
    m_location = CVLAudioFileLocation::Ref(pair, &pair->start);
    m_endLocation = CVLAudioFileLocation::Ref(std::move(pair), end); // the pair's own reference, no count taken
}

// The watches' entries for this mark are left to expire: they are dropped at
// the stored objects' next change or watch, so letting a song's marks go does
// not reach into every stored mark again.
CVLAudioPlaybackMark::~CVLAudioPlaybackMark() = default;

CVLAudioPlaybackMark::Ref CVLAudioPlaybackMark::markForAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark,
                                                                 Delegate delegate, double framesPerSecond)
{
    auto mark = std::make_shared<CVLAudioPlaybackMark>(framesPerSecond, false);
    mark->setAudioMark(audioMark);
    mark->m_delegate = std::move(delegate);
    return mark;
}

CVLAudioPlaybackMark::Ref
CVLAudioPlaybackMark::markSearchingForAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark)
{
    auto mark = std::make_shared<CVLAudioPlaybackMark>(CVLAudioFileLocation::kDefaultFramesPerSecond, true);
    mark->m_audioMark = audioMark;
    return mark;
}

void CVLAudioPlaybackMark::stopObserving()
{
    if (m_observing && m_audioMark)
        storedMarkWatch(*m_audioMark).detach(*m_audioMark, *this);
    m_observing = false;
}

void CVLAudioPlaybackMark::stopObservingPlaybackParams()
{
    if (m_observingPlaybackParams && m_playbackParams)
        parameterSetWatch().detach(*m_playbackParams, *this);
    m_observingPlaybackParams = false;
    m_playbackParams.reset();
}

std::vector<CVLAudioPlaybackMark::Ref>
CVLAudioPlaybackMark::marksForAudioMarks(const QList<pf::ManagedObjectRef> &audioMarks, const Delegate &delegate,
                                         double framesPerSecond)
{
    std::vector<Ref> marks;
    marks.reserve(size_t(audioMarks.size()));
    // Each mark and its locations, with their shared counts; a little over
    // for the allocator's rounding. Marks that outlive the block's guess
    // come from the heap.
    constexpr std::size_t kPerMark = sizeof(CVLAudioPlaybackMark) + sizeof(LocationPair) + 96;
    const auto arena = pf::BatchArena::create(kPerMark * size_t(audioMarks.size()));
    const pf::BatchAllocator<CVLAudioPlaybackMark> allocator(*arena);
    // The stored marks lie scattered and are read once each: asking for the
    // ones a few places ahead lets their memory arrive while this one is read.
    // The watch is joined a batch of marks at a time, just after they are
    // read and while they are still near: nothing can change them in
    // between, their changes being made on this queue.
    constexpr std::size_t kBatch = 256;
    std::vector<pf::KeyWatch::Pair> joining;
    joining.reserve(std::min(kBatch, std::size_t(audioMarks.size())));
    const auto join = [&joining] {
        if (!joining.empty())
            storedMarkWatch(static_cast<CVLAudioMark &>(*joining.front().object)).attachEach(joining);
        joining.clear();
    };
    // The marks hold their stored marks through one share of the list as it
    // stands, so that none of them is let go while a mark of the batch lives:
    // a share of each stored mark was a write to its cold counts, for every
    // mark bound and again for every mark let go.
    const auto storedMarks = std::make_shared<const QList<pf::ManagedObjectRef>>(audioMarks);
    const qsizetype count = audioMarks.size();
    // Only the values the marks read are asked for: a mark's other values
    // would take as much memory again for nothing.
    std::span<const int> read;
    for (const auto &object : audioMarks)
        if (const auto *audioMark = object ? CVLStoredValues::asModelClass<CVLAudioMark>(*object) : nullptr) {
            read = CVLAudioMarkReader::ofThisThread().fieldAttributes(*audioMark);
            break;
        }
    for (qsizetype i = 0; i < count; ++i) {
        pf::ManagedObject::hintListAhead(audioMarks, i, pf::ManagedObject::Reads::Storage, read);
        const auto &object = audioMarks[i];
        auto *audioMark = object ? CVLStoredValues::asModelClass<CVLAudioMark>(*object) : nullptr;
        if (!audioMark)
            continue;
        auto mark = std::allocate_shared<CVLAudioPlaybackMark>(allocator, framesPerSecond, false, arena.get());
        mark->m_quietFirstRead = true;
        mark->m_audioMark = std::shared_ptr<CVLAudioMark>(storedMarks, audioMark);
        mark->readObserved();
        joining.push_back({audioMark, mark.get()});
        // Only now: the first read takes no lock of the delegate's.
        mark->m_delegate = delegate;
        marks.push_back(std::move(mark));
        if (joining.size() == kBatch)
            join();
    }
    join();
    return marks;
}

void CVLAudioPlaybackMark::setAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark)
{
    if (audioMark == m_audioMark)
        return;
    stopObserving();
    m_audioMark = audioMark;
    m_read = false;
    m_delayTime = 0.0;
    m_audioMarkType = 0;
    m_loopRepeatCount = 0;
    m_loopCounter = 0;
    stopObservingPlaybackParams();
    if (audioMark && !m_searching)
        audioMark->cvlPerformBlockAndWait([&] { observeAndRead(); });
}

void CVLAudioPlaybackMark::observeAndRead()
{
    (void)PF_ASSERT(!weak_from_this().expired(), "a mark that observes must be shared-owned"); // debug check
    // Joined before the read, so that no change falls between the two.
    storedMarkWatch(*m_audioMark).attach(*m_audioMark, *this);
    readObserved();
}

void CVLAudioPlaybackMark::readObserved()
{
    CVLAudioMark &audioMark = *m_audioMark;
    m_observing = true;
    const CVLAudioMarkPlaybackFields fields = CVLAudioMarkReader::ofThisThread().fields(audioMark);
    m_index = fields.sortedIndex;
    (void)setDataFromFields(fields); // a first read: everything is new
}

void CVLAudioPlaybackMark::scheduleRefresh()
{
    const auto audioMark = m_audioMark;
    if (!audioMark)
        return;
    std::weak_ptr<CVLAudioPlaybackMark> weakSelf = std::static_pointer_cast<CVLAudioPlaybackMark>(shared_from_this());
    audioMark->cvlPerformBlock([weakSelf] {
        auto self = weakSelf.lock();
        if (!self || !self->setDataFromMark())
            return;
        if (auto delegate = self->m_delegate.lock())
            delegate->updateActionsForMark(self);
    });
}

bool CVLAudioPlaybackMark::setDataFromMark()
{
    const auto audioMark = m_audioMark;
    if (!audioMark || m_searching)
        return false;
    return setDataFromFields(CVLAudioMarkReader::ofThisThread().fields(*audioMark));
}

bool CVLAudioPlaybackMark::setDataFromFields(const CVLAudioMarkPlaybackFields &fields)
{
    const auto &audioMark = m_audioMark;
    // Everything is read from the stored mark first; the fields the builder
    // reads are written under its lock; notices go out after it is released.
    const int64_t repeatCount = fields.loopRepeatCount;
    const double time = fields.time;
    const double endTime = time + fields.changePeriod;
    const double delay = fields.delayTime;
    const int type = fields.type;
    const double loopTime = type == 1 ? fields.loopTime : 0.0; // only a Loop mark has one
    const bool touching = fields.userTouching;
    // A quiet first read takes in the marks of a song being bound: nothing of
    // them moved, so there is nothing to announce (a song of a thousand marks
    // would post a thousand notices) and no order to check; the song's order
    // is read, and mended where broken, by whoever binds it.
    const bool quiet = !std::exchange(m_read, true) && m_quietFirstRead;
    CVLAudioParameterChanges changes{};
    CVLAudioPlaybackParameters::fillParameterChanges(changes, fields.changeFlags, fields.changeIncremental, *audioMark);
    const CVLAudioPlaybackParameters *held = m_parameterChanges ? m_parameterChanges.get() : noParameterChanges().get();
    const bool parametersDiffer = !m_parametersRead || held->m_changes != fields.changeFlags ||
                                  held->m_incremental != fields.changeIncremental ||
                                  held->m_parameterChanges != changes;
    std::shared_ptr<const CVLAudioPlaybackParameters> fresh; // nil: the shared set of no change
    if (parametersDiffer) {
        if (!fields.changeFlags && !fields.changeIncremental) {
            // nothing to hold: no flag, so no change either
        } else {
            auto made = std::make_shared<CVLAudioPlaybackParameters>();
            made->m_changes = fields.changeFlags;
            made->m_incremental = fields.changeIncremental;
            made->m_parameterChanges = changes;
            fresh = std::move(made);
        }
    }
    // The change set's values matter once the mark changes anything; until
    // then its set is neither read nor watched.
    if (fields.changeFlags && !m_observingPlaybackParams) {
        m_playbackParams = CVLAudioMarkReader::ofThisThread().changePlaybackParams(*audioMark);
        if (m_playbackParams) {
            parameterSetWatch().attach(*m_playbackParams, *this);
            m_observingPlaybackParams = true;
        }
    }

    bool changed = false;
    bool sortCheck = false;
    bool timeMoved = false;
    bool loopEndNotice = false;
    bool loopEndMoved = false;
    {
        auto delegate = m_delegate.lock();
        std::unique_lock<std::mutex> lock;
        if (delegate)
            lock = std::unique_lock<std::mutex>(delegate->markUpdateLock());
        m_loopRepeatCount = repeatCount;
        if (time != m_location->time()) {
            m_location->setTime(time);
            timeMoved = changed = sortCheck = true;
        }
        if (endTime != m_endLocation->time()) {
            m_endLocation->setTime(endTime);
            changed = true;
        }
        if (delay != m_delayTime) {
            m_delayTime = delay;
            changed = true;
        }
        if (type != m_audioMarkType) {
            m_audioMarkType = type;
            changed = sortCheck = true;
        }
        if (m_audioMarkType == 1) {
            if (!m_loopEndLocation) {
                m_loopEndLocation = CVLAudioFileLocation::locationWithTime(loopTime, m_location->framesPerSecond());
                loopEndNotice = sortCheck = true;
            } else if (loopTime != m_loopEndLocation->time()) {
                m_loopEndLocation->setTime(loopTime);
                loopEndNotice = sortCheck = loopEndMoved = true;
            }
        }
        // A new record each time, so that a builder holding the old one never sees it half written.
        if (parametersDiffer) {
            m_parameterChanges = std::move(fresh);
            m_parametersRead = true;
            changed = true;
        }
    }

    if (timeMoved && !quiet)
        post(kValueChangedNotification, audioMark);
    if (loopEndNotice && !quiet)
        post(kLoopMarkEndValueChangedNotification, audioMark);
    if (sortCheck && !quiet) {
        const qint64 sorted = audioMark->checkSortedIndex();
        if (sorted == kCVLAudioPlaybackNotFound || sorted != audioMark->index())
            post(kIndexChangeNotification, audioMark, {{QStringLiteral("sortedIndex"), QVariant::fromValue(sorted)}});
    }
    if (touching != m_userTouching) {
        m_userTouching = touching;
        if (!quiet)
            post(kUserTouchingChangeNotification, audioMark);
    }
    // The loop-end notice sits in the slice of the old loop end: only a
    // rebuild files it where the search will meet it.
    if (loopEndMoved && !changed)
        if (auto delegate = m_delegate.lock())
            delegate->updateActionsForMark(std::static_pointer_cast<CVLAudioPlaybackMark>(shared_from_this()));
    return changed;
}

const std::shared_ptr<const CVLAudioPlaybackParameters> &CVLAudioPlaybackMark::parameterChanges() const
{
    return m_parameterChanges || !m_parametersRead ? m_parameterChanges : noParameterChanges();
}

void CVLAudioPlaybackMark::setFramesPerSecond(double framesPerSecond)
{
    m_location->setFramesPerSecond(framesPerSecond);
    m_endLocation->setFramesPerSecond(framesPerSecond);
}

std::weak_ordering CVLAudioPlaybackMark::compareTypes(const CVLAudioPlaybackMark &other) const
{
    if (m_audioMarkType != other.m_audioMarkType)
        return m_audioMarkType < other.m_audioMarkType ? std::weak_ordering::less : std::weak_ordering::greater;
    if (m_audioMarkType == 1 && m_loopEndLocation && other.m_loopEndLocation)
        return m_loopEndLocation->compare(*other.m_loopEndLocation);
    return std::weak_ordering::equivalent;
}

std::weak_ordering CVLAudioPlaybackMark::compare(const CVLAudioPlaybackMark &other) const
{
    const auto byLocation = m_location->compare(*other.m_location);
    return byLocation != 0 ? byLocation : compareTypes(other);
}

QString CVLAudioPlaybackMark::description() const
{
    return QStringLiteral("%1: index:%2").arg(pf::Object::description()).arg(qulonglong(m_index.load()));
}
