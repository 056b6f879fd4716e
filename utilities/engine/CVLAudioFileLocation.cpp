/*
 * Keeps one point in time as seconds and as a frame number, and converts between them at the
 * location's rate. The time, frame and rate setters lead to doSetTime, which stores the pair and
 * announces the keys that changed. A location can also follow another object's property: rebind
 * swaps the observation, and incoming values go through the same setters as direct calls.
 * Comparisons work on seconds with a tolerance and ignore frame and rate.
 */
#include "CVLAudioFileLocation.h"

#include "NSString_CVLDrawing.h"

#include <cmath>

namespace {

const QString kTimeKey = QStringLiteral("time");
const QString kFrameKey = QStringLiteral("frame");
const QString kFramesPerSecondKey = QStringLiteral("framesPerSecond");

// A value as a double; nothing (or no number) reads as `fallback`.
double numberOr(const QVariant &value, double fallback)
{
    if (pf::isNilOrNull(value) || pf::isObject(value))
        return fallback;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? number : fallback;
}

// The tolerance makes equivalence non-transitive: at 0.1, 0.00 matches 0.08 and 0.08 matches 0.16,
// yet 0.00 is less than 0.16. Sorting code must cope with that.
std::weak_ordering compareTimes(double own, double other, double tolerance)
{
    const double d = other - own;
    if (std::fabs(d) <= tolerance)
        return std::weak_ordering::equivalent;
    return d > 0 ? std::weak_ordering::less : std::weak_ordering::greater;
}

} // namespace

const pf::KeyTable &CVLAudioFileLocation::classKeyTable()
{
    using L = CVLAudioFileLocation;
    // The four binding keys get a getter and no setter, because an object and its key path have to
    // change together through rebind.
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add(kTimeKey, &L::time, &L::setTime)
                                          .add(kFrameKey, &L::frame, &L::setFrame)
                                          .add(kFramesPerSecondKey, &L::framesPerSecond, &L::setFramesPerSecond)
                                          .add(QStringLiteral("timeObject"), &L::timeObject)
                                          .add(QStringLiteral("timeKeyPath"), &L::timeKeyPath)
                                          .add(QStringLiteral("framesPerSecondObject"), &L::framesPerSecondObject)
                                          .add(QStringLiteral("framesPerSecondKeyPath"), &L::framesPerSecondKeyPath);
    return table;
}

bool CVLAudioFileLocation::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // doSetTime and setFramesPerSecond announce these keys by hand; automatic notices on top would
    // report a change twice.
    if (key == kTimeKey || key == kFrameKey || key == kFramesPerSecondKey)
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

CVLAudioFileLocation::CVLAudioFileLocation(double framesPerSecond) : m_framesPerSecond(framesPerSecond) {}

CVLAudioFileLocation::~CVLAudioFileLocation()
{
    // The observations were registered with this object as observer, so they are ended before it
    // goes away.
    if (m_bindings)
        for (Binding *binding : {&m_bindings->time, &m_bindings->framesPerSecond})
            if (binding->kvo)
                binding->kvo->removeObservation();
}

CVLAudioFileLocation::Ref CVLAudioFileLocation::location()
{
    return std::make_shared<CVLAudioFileLocation>();
}

CVLAudioFileLocation::Ref CVLAudioFileLocation::locationWithFramesPerSecond(double framesPerSecond)
{
    return std::make_shared<CVLAudioFileLocation>(framesPerSecond);
}

CVLAudioFileLocation::Ref CVLAudioFileLocation::locationWithTime(double seconds, double framesPerSecond)
{
    // The rate must be in place before the time, since setTime derives the frame from it: 1.5 s at
    // 48000 gives frame 72000.
    auto location = locationWithFramesPerSecond(framesPerSecond);
    location->setTime(seconds);
    return location;
}

CVLAudioFileLocation::Ref CVLAudioFileLocation::locationWithFrame(int64_t frame, double framesPerSecond)
{
    auto location = locationWithFramesPerSecond(framesPerSecond);
    location->setFrame(frame);
    return location;
}

CVLAudioFileLocation::Ref CVLAudioFileLocation::locationWithTimeFromObject(const pf::ObjectRef &object,
                                                                           const QString &keyPath,
                                                                           double framesPerSecond)
{
    auto location = locationWithFramesPerSecond(framesPerSecond);
    location->setTimeObject(object, keyPath);
    return location;
}

int64_t CVLAudioFileLocation::frameForTime(double seconds, double framesPerSecond)
{
    // The unset time is matched exactly, so -1.0 s maps to the unset frame and not to -44100.
    // Not-a-number is treated as unset too.
    if (seconds == kUnsetTime || std::isnan(seconds))
        return kUnsetFrame;
    const double frames = seconds * framesPerSecond;
    // Past the largest frame (infinity included) the point is unbounded.
    if (frames >= 9.2233720368547758e18)
        return kInfiniteFrame;
    if (frames <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    // Rounds to the nearest frame: 0.00002 s at 44100 is 0.882 and becomes frame 1. The range
    // checks above come first because llround has no usable result outside int64_t.
    return int64_t(std::llround(frames));
}

double CVLAudioFileLocation::timeForFrame(int64_t frame, double framesPerSecond)
{
    if (frame == kUnsetFrame)
        return kUnsetTime;
    if (frame == kInfiniteFrame)
        return std::numeric_limits<double>::infinity();
    return double(frame) / framesPerSecond;
}

void CVLAudioFileLocation::setTime(double seconds)
{
    // The seconds are kept as given, not snapped to the rounded frame.
    doSetTime(seconds, frameForTime(seconds, m_framesPerSecond));
}

void CVLAudioFileLocation::setFrame(int64_t frame)
{
    doSetTime(timeForFrame(frame, m_framesPerSecond), frame);
}

void CVLAudioFileLocation::doSetTime(double seconds, int64_t frame)
{
    // A time that is not a number never equals anything: it counts as changed.
    const bool timeChanged = !(seconds == m_time);
    const bool frameChanged = frame != m_frame;
    // Both changes are opened before either field is written and closed after both are, so an
    // observer told of a new time already reads the matching frame.
    if (timeChanged)
        willChangeValueForKey(kTimeKey);
    if (frameChanged)
        willChangeValueForKey(kFrameKey);
    if (timeChanged)
        m_time = seconds;
    if (frameChanged)
        m_frame = frame;
    if (timeChanged)
        didChangeValueForKey(kTimeKey);
    if (frameChanged)
        didChangeValueForKey(kFrameKey);
}

void CVLAudioFileLocation::setFramesPerSecond(double framesPerSecond)
{
    if (framesPerSecond == m_framesPerSecond)
        return;
    willChangeValueForKey(kFramesPerSecondKey);
    m_framesPerSecond = framesPerSecond;
    // Time 2.0 moves from frame 88200 to 96000 when the rate goes from 44100 to 48000. An unset
    // location stays unset, so then the rate alone is announced.
    doSetTime(m_time, frameForTime(m_time, m_framesPerSecond));
    didChangeValueForKey(kFramesPerSecondKey);
}

const CVLAudioFileLocation::Binding &CVLAudioFileLocation::unbound()
{
    // One shared empty binding lets the accessors return references without creating m_bindings.
    static const Binding none;
    return none;
}

void CVLAudioFileLocation::rebind(const QString &name, Binding Bindings::*which, const pf::ObjectRef &object,
                                  const QString &keyPath, void (*apply)(CVLAudioFileLocation &, const QVariant &))
{
    const Binding &current = this->binding(which);
    // Setting the same object and key path again leaves the running observation alone.
    if (object == current.object && NSString_CVLDrawing::string(keyPath, current.keyPath))
        return;
    if (!m_bindings)
        m_bindings = std::make_unique<Bindings>();
    // Looked up afresh, because `current` may refer to the shared empty binding when m_bindings
    // has just been created.
    Binding &binding = (*m_bindings).*which;
    // The old observation ends before the fields change, so the former object can no longer drive
    // this location.
    if (binding.kvo)
        binding.kvo->removeObservation();
    changeValue(name + QStringLiteral("Kvo"), binding.kvo, nullptr);
    changeValue(name + QStringLiteral("Object"), binding.object, object);
    changeValue(name + QStringLiteral("KeyPath"), binding.keyPath, keyPath);
    // Clearing a binding ends here; the last time or rate received stays in force.
    if (!object || keyPath.isEmpty())
        return;
    // The block captures just `apply` and gets the location as its observer argument, so it does
    // not itself keep the location alive.
    auto kvo = CVLKeyValueObserver::addKvoWithObject(
        object, this, keyPath, pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
        [apply](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto self = std::dynamic_pointer_cast<CVLAudioFileLocation>(observer))
                apply(*self, change.value(pf::kKeyValueChangeNewKey));
        });
    changeValue(name + QStringLiteral("Kvo"), binding.kvo, std::move(kvo));
}

void CVLAudioFileLocation::setTimeObject(const pf::ObjectRef &object, const QString &keyPath)
{
    // A followed time without a usable number becomes 0, not the unset time.
    rebind(QStringLiteral("time"), &Bindings::time, object, keyPath,
           [](CVLAudioFileLocation &self, const QVariant &value) { self.setTime(numberOr(value, 0.0)); });
}

void CVLAudioFileLocation::setFramesPerSecondObject(const pf::ObjectRef &object, const QString &keyPath)
{
    rebind(QStringLiteral("framesPerSecond"), &Bindings::framesPerSecond, object, keyPath,
           [](CVLAudioFileLocation &self, const QVariant &value) {
               // The fallback is the default rate and not 0, because timeForFrame divides by the
               // rate.
               self.setFramesPerSecond(numberOr(value, kDefaultFramesPerSecond));
           });
}

std::weak_ordering CVLAudioFileLocation::compare(const CVLAudioFileLocation &other) const
{
    return compareTimes(m_time, other.m_time, kEqualTolerance);
}

std::weak_ordering CVLAudioFileLocation::compareSimilar(const CVLAudioFileLocation &other) const
{
    return compareTimes(m_time, other.m_time, kSimilarTolerance);
}

bool CVLAudioFileLocation::isSimilar(const CVLAudioFileLocation &other) const
{
    return std::fabs(other.m_time - m_time) <= kSimilarTolerance;
}

bool CVLAudioFileLocation::isEqual(const pf::Object *other) const
{
    const auto *location = dynamic_cast<const CVLAudioFileLocation *>(other);
    // The same second at 44100 and at 48000 counts as equal, although the frames differ.
    return location && std::fabs(location->m_time - m_time) <= kEqualTolerance;
}

uint64_t CVLAudioFileLocation::hash() const
{
    // Negative, unbounded and undefined times have no integer; they hash alike.
    if (!(m_time >= 0.0) || m_time >= 1.8446744073709552e19)
        return m_time >= 0.0 ? std::numeric_limits<uint64_t>::max() : 0;
    return uint64_t(m_time);
}

CVLAudioFileLocation::Ref CVLAudioFileLocation::copy() const
{
    auto copy = location();
    // The rate and its binding come before the time, so the frame is derived at the final rate.
    // Each plain value is set before its binding, which leaves the last word to the followed
    // property.
    copy->setFramesPerSecond(m_framesPerSecond);
    copy->setFramesPerSecondObject(framesPerSecondObject(), framesPerSecondKeyPath());
    copy->setTime(m_time);
    copy->setTimeObject(timeObject(), timeKeyPath());
    return copy;
}

QString CVLAudioFileLocation::description() const
{
    // Half a second at 44100 prints as "0.500000 (22050)".
    return QString::asprintf("%1.6f (%lld)", m_time, static_cast<long long>(m_frame));
}
