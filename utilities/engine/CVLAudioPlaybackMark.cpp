#include "CVLAudioPlaybackMark.h"

#include "Assert.h"
#include "CVLAudioMark.h"
#include "CVLPlaybackParams.h"
#include "NSObject_CVLObserving.h"
#include "NotificationCenter.h"

#include <QStringList>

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

} // namespace

// ---- parameters ----

CVLAudioPlaybackParameters::CVLAudioPlaybackParameters(CVLAudioMark &audioMark)
{
    (void)getParameterChangesFromAudioMark(audioMark);
}

std::shared_ptr<CVLAudioPlaybackParameters> CVLAudioPlaybackParameters::parametersFromAudioMark(CVLAudioMark &audioMark)
{
    return std::make_shared<CVLAudioPlaybackParameters>(audioMark);
}

void CVLAudioPlaybackParameters::getParameterChanges(CVLAudioParameterChanges &changes, CVLAudioMark &audioMark)
{
    const uint64_t flags = audioMark.changeFlagsAsBits();
    // Only tempo and pitch can change by steps; a stray bit of another type
    // in the stored set must not turn a gain or pan target into an increment.
    const uint64_t incremental =
        audioMark.changeIncrementalAsBits() & (CVLAudioMarkChangeFlagTempo | CVLAudioMarkChangeFlagPitch);
    const auto params = audioMark.changePlaybackParams();
    changes.fill({});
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
        getParameterChanges(changes, audioMark);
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

CVLAudioPlaybackMark::CVLAudioPlaybackMark(double framesPerSecond, bool searching)
    : m_location(CVLAudioFileLocation::locationWithFramesPerSecond(framesPerSecond)),
      m_endLocation(CVLAudioFileLocation::locationWithFramesPerSecond(framesPerSecond)), m_searching(searching)
{
}

CVLAudioPlaybackMark::~CVLAudioPlaybackMark()
{
    stopObserving();
    stopObservingPlaybackParams();
}

CVLAudioPlaybackMark::Ref CVLAudioPlaybackMark::markForAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark,
                                                                 Delegate delegate, double framesPerSecond)
{
    auto mark = std::make_shared<CVLAudioPlaybackMark>(framesPerSecond, false);
    mark->setAudioMark(audioMark);
    mark->m_delegate = std::move(delegate);
    return mark;
}

CVLAudioPlaybackMark::Ref CVLAudioPlaybackMark::markSearchingForAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark)
{
    auto mark = std::make_shared<CVLAudioPlaybackMark>(CVLAudioFileLocation::kDefaultFramesPerSecond, true);
    mark->m_audioMark = audioMark;
    return mark;
}

void CVLAudioPlaybackMark::stopObserving()
{
    if (m_audioMarkChangeKvo)
        m_audioMarkChangeKvo->removeObservation();
    if (m_audioMarkIndexKvo)
        m_audioMarkIndexKvo->removeObservation();
    m_audioMarkChangeKvo.reset();
    m_audioMarkIndexKvo.reset();
}

void CVLAudioPlaybackMark::stopObservingPlaybackParams()
{
    if (m_playbackParamsChangeKvo)
        m_playbackParamsChangeKvo->removeObservation();
    m_playbackParamsChangeKvo.reset();
    m_playbackParams.reset();
}

void CVLAudioPlaybackMark::setAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark)
{
    if (audioMark == m_audioMark)
        return;
    stopObserving();
    m_audioMark = audioMark;
    const bool live = audioMark && !m_searching;
    if (live) {
        (void)PF_ASSERT(!weak_from_this().expired(), "a mark that observes must be shared-owned");
        m_audioMarkChangeKvo = CVLKeyValueObserver::addKvoWithObject(
            audioMark, this, CVLAudioMark::Keys::engineKVOs, 0,
            [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                if (auto self = std::dynamic_pointer_cast<CVLAudioPlaybackMark>(observer))
                    self->scheduleRefresh();
            });
        m_audioMarkIndexKvo = CVLKeyValueObserver::addKvoWithObject(
            audioMark, this, CVLAudioMark::Keys::sortedIndex,
            pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
            [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                auto self = std::dynamic_pointer_cast<CVLAudioPlaybackMark>(observer);
                const QVariant value = change.value(pf::kKeyValueChangeNewKey);
                if (self)
                    self->m_index = pf::isNilOrNull(value) ? 0 : value.toULongLong();
            });
    }
    m_delayTime = 0.0;
    m_audioMarkType = 0;
    m_loopRepeatCount = 0;
    m_loopCounter = 0;
    stopObservingPlaybackParams();
    if (!live)
        return;
    audioMark->cvlPerformBlockAndWait([&] {
        m_playbackParams = audioMark->changePlaybackParams();
        if (m_playbackParams) {
            QStringList keys;
            for (const auto &attribute : m_playbackParams->entity().attributes())
                keys << attribute.name;
            m_playbackParamsChangeKvo = CVLKeyValueObserver::addKvoWithObject(
                m_playbackParams, this, keys, 0,
                [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                    if (auto self = std::dynamic_pointer_cast<CVLAudioPlaybackMark>(observer))
                        self->scheduleRefresh();
                });
        }
        (void)setDataFromMark();
    });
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

    // Everything is read from the stored mark first; the fields the builder
    // reads are written under its lock; notices go out after it is released.
    const int64_t repeatCount = audioMark->loopRepeatCountAsInt();
    const double time = audioMark->timeAsInterval();
    const double endTime = time + audioMark->changePeriodAsInterval();
    const double delay = audioMark->delayTimeAsInterval();
    const int type = audioMark->type();
    const double loopTime = audioMark->loopTimeAsInterval();
    const bool touching = audioMark->userTouching();
    const bool hadParameters = m_parameterChanges != nullptr;
    auto fresh = hadParameters ? std::make_shared<CVLAudioPlaybackParameters>(*m_parameterChanges)
                               : std::make_shared<CVLAudioPlaybackParameters>();
    const bool parametersDiffer = fresh->getParameterChangesFromAudioMark(*audioMark);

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
        if (!hadParameters || parametersDiffer) {
            m_parameterChanges = fresh;
            changed = true;
        }
    }

    if (timeMoved)
        post(kValueChangedNotification, audioMark);
    if (loopEndNotice)
        post(kLoopMarkEndValueChangedNotification, audioMark);
    if (sortCheck) {
        const qint64 sorted = audioMark->checkSortedIndex();
        if (sorted == kCVLAudioPlaybackNotFound || sorted != audioMark->index())
            post(kIndexChangeNotification, audioMark, {{QStringLiteral("sortedIndex"), QVariant::fromValue(sorted)}});
    }
    if (touching != m_userTouching) {
        m_userTouching = touching;
        post(kUserTouchingChangeNotification, audioMark);
    }
    // The loop-end notice sits in the slice of the old loop end: only a
    // rebuild files it where the search will meet it.
    if (loopEndMoved && !changed)
        if (auto delegate = m_delegate.lock())
            delegate->updateActionsForMark(std::static_pointer_cast<CVLAudioPlaybackMark>(shared_from_this()));
    return changed;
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
