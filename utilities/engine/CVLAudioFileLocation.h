#pragma once
// A point in the song as seconds and as a frame at a frame rate, the two kept
// consistent whichever is set. The engine names its loop points, playback range
// and song length with these; a location can follow a numeric property of
// another object for its time and for its frame rate.
#include "CVLKeyValueObserver.h"
#include "Object.h"

#include <QString>
#include <compare>
#include <cstdint>
#include <limits>
#include <memory>

class CVLAudioFileLocation : public pf::Object {
    PF_KEY_TABLE
public:
    using Ref = std::shared_ptr<CVLAudioFileLocation>;

    static constexpr double kDefaultFramesPerSecond = 44100.0;
    static constexpr double kUnsetTime = -1.0;
    static constexpr int64_t kUnsetFrame = -1;
    // The frame of an unbounded (infinite) time.
    static constexpr int64_t kInfiniteFrame = std::numeric_limits<int64_t>::max();
    // Two times closer than this are the same point.
    static constexpr double kEqualTolerance = 0.0001;
    // Two times closer than this are at the same place for the user.
    static constexpr double kSimilarTolerance = 0.1;

    // Unset (time -1, frame -1). Use the factories: bindings need shared ownership.
    explicit CVLAudioFileLocation(double framesPerSecond = kDefaultFramesPerSecond);
    ~CVLAudioFileLocation() override;

    [[nodiscard]] static Ref location();
    [[nodiscard]] static Ref locationWithFramesPerSecond(double framesPerSecond);
    [[nodiscard]] static Ref locationWithTime(double seconds, double framesPerSecond = kDefaultFramesPerSecond);
    [[nodiscard]] static Ref locationWithFrame(int64_t frame, double framesPerSecond = kDefaultFramesPerSecond);
    [[nodiscard]] static Ref locationWithTimeFromObject(const pf::ObjectRef &object, const QString &keyPath,
                                                        double framesPerSecond = kDefaultFramesPerSecond);

    // The conversions, with the two special values mapped onto each other.
    [[nodiscard]] static int64_t frameForTime(double seconds, double framesPerSecond);
    [[nodiscard]] static double timeForFrame(int64_t frame, double framesPerSecond);

    [[nodiscard]] double time() const { return m_time; }
    [[nodiscard]] int64_t frame() const { return m_frame; }
    [[nodiscard]] double framesPerSecond() const { return m_framesPerSecond; }
    [[nodiscard]] bool isSet() const { return m_frame != kUnsetFrame; }

    void setTime(double seconds);
    void setFrame(int64_t frame);
    // Stores both and announces only what really changed.
    void doSetTime(double seconds, int64_t frame);
    // Keeps the time and derives the frame at the new rate.
    void setFramesPerSecond(double framesPerSecond);

    // Makes the time follow `keyPath` of `object` (taken at once); a missing
    // object or key path only stops the current following.
    void setTimeObject(const pf::ObjectRef &object, const QString &keyPath);
    void setFramesPerSecondObject(const pf::ObjectRef &object, const QString &keyPath);

    [[nodiscard]] const pf::ObjectRef &timeObject() const { return binding(&Bindings::time).object; }
    [[nodiscard]] const QString &timeKeyPath() const { return binding(&Bindings::time).keyPath; }
    [[nodiscard]] const std::shared_ptr<CVLKeyValueObserver> &timeKvo() const { return binding(&Bindings::time).kvo; }
    [[nodiscard]] const pf::ObjectRef &framesPerSecondObject() const
    {
        return binding(&Bindings::framesPerSecond).object;
    }
    [[nodiscard]] const QString &framesPerSecondKeyPath() const { return binding(&Bindings::framesPerSecond).keyPath; }
    [[nodiscard]] const std::shared_ptr<CVLKeyValueObserver> &framesPerSecondKvo() const
    {
        return binding(&Bindings::framesPerSecond).kvo;
    }

    // less: this location is earlier. Equivalent within the tolerance.
    [[nodiscard]] std::weak_ordering compare(const CVLAudioFileLocation &other) const;
    [[nodiscard]] std::weak_ordering compareSimilar(const CVLAudioFileLocation &other) const;
    [[nodiscard]] bool isSimilar(const CVLAudioFileLocation &other) const;
    // False for anything that is not a location.
    [[nodiscard]] bool isEqual(const pf::Object *other) const;
    // The time truncated to an unsigned integer.
    [[nodiscard]] uint64_t hash() const;
    // Same rate, rate binding, time and time binding: a bound copy follows the
    // same property as its source.
    [[nodiscard]] Ref copy() const;

    QString description() const override;
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

private:
    double m_time = kUnsetTime;
    int64_t m_frame = kUnsetFrame;
    double m_framesPerSecond = kDefaultFramesPerSecond;
    // A followed property: the object, its key path and the observation.
    struct Binding {
        pf::ObjectRef object;
        QString keyPath;
        std::shared_ptr<CVLKeyValueObserver> kvo;
    };
    struct Bindings {
        Binding time;
        Binding framesPerSecond;
    };
    // What an unbound location answers.
    static const Binding &unbound();
    const Binding &binding(Binding Bindings::*which) const { return m_bindings ? (*m_bindings).*which : unbound(); }
    // Stops the held observation and, with both object and key path, follows
    // that key (taken at once), handing each new value to `apply`.
    void rebind(const QString &name, Binding Bindings::*which, const pf::ObjectRef &object, const QString &keyPath,
                void (*apply)(CVLAudioFileLocation &, const QVariant &));

    // Made at the first binding: most locations (every mark has two) never
    // follow anything, and stay small.
    std::unique_ptr<Bindings> m_bindings;
};
