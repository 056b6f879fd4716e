/*
 * Two plain objects publish their fields under string keys, so code that reads, writes or observes
 * by key can work on them without a real controller or library. A key table, built once per class,
 * maps each key to a getter and a setter. The setter goes through the object's assign, which
 * converts the QVariant to the field's type and hands key, field and value to changeValue. Tests
 * may also set a field directly, but that bypasses assign and changeValue.
 */
#pragma once
// A playback controller and marks that answer the keys the waveform's
// overlay reads and binds, and nothing more: for the overlay's tests, the
// gallery and the bench. Header only, no test framework.
//
// The stand-in controller clamps like the real one where the overlay relies
// on it (a position outside the playback range is refused when asked to).
#include "Object.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace waveformstandins {

// A double- or bool-valued key with its field.
#define WAVEFORM_STANDIN_KEY(Class, key, field)                                                                        \
    .add<Class>(                                                                                                       \
        QStringLiteral(key), [](const Class &o) { return o.field; },                                                   \
        [](Class &o, const QVariant &v) { o.assign(QStringLiteral(key), o.field, v); })

class ControllerStandIn : public pf::Object {
public:
    // The member names match the key strings in the table below, yet the strings are what a lookup
    // uses. Renaming a field means changing its table entry, and a new field has no key until it
    // gets one.
    double mediaItemDuration = 0;
    double playbackStartTime = 0;
    double playbackEndTime = 0;
    double mediaItemCurrentPosition = 0;
    double loopPositionA = 0;
    double loopPositionB = 0;
    double loopPositionAMinimum = 0;
    double loopPositionBMaximum = 0;
    double mediaItemPrevStartPosition = 0;
    bool repeatPlaybackStartPoint = false;
    QList<pf::ObjectRef> sortedAudioMarkArray;
    // Refuses every write of the position (a model that keeps its value).
    bool refusePosition = false;
    // Counts keyed writes that pass through assign, refused ones included. setMarks, the
    // sortedAudioMarkArray setter and direct assignments to a field leave it alone.
    int writes = 0;

    // A song of `duration` seconds played from its start to its end.
    static std::shared_ptr<ControllerStandIn> withDuration(double duration)
    {
        // The fields are filled directly, without changeValue: the object is new, so nobody can be
        // observing it yet.
        auto c = std::make_shared<ControllerStandIn>();
        c->mediaItemDuration = c->playbackEndTime = c->loopPositionBMaximum = duration;
        // Together with loopPositionA left at 0 this makes the loop span the whole song, inside
        // the limits 0 and duration set above.
        c->loopPositionB = duration;
        return c;
    }

    const pf::KeyTable &keyTable() const override
    {
        // Function-local static: built at the first call and then shared by all instances. That
        // works because the getters and setters take the object as an argument and capture
        // nothing.
        static const pf::KeyTable table =
            pf::KeyTable::extending(pf::Object::classKeyTable()) WAVEFORM_STANDIN_KEY(
                ControllerStandIn, "mediaItemDuration",
                mediaItemDuration) WAVEFORM_STANDIN_KEY(ControllerStandIn, "playbackStartTime", playbackStartTime)
                WAVEFORM_STANDIN_KEY(ControllerStandIn, "playbackEndTime", playbackEndTime)
                    WAVEFORM_STANDIN_KEY(ControllerStandIn, "mediaItemCurrentPosition", mediaItemCurrentPosition)
                        WAVEFORM_STANDIN_KEY(ControllerStandIn, "loopPositionA", loopPositionA) WAVEFORM_STANDIN_KEY(
                            ControllerStandIn, "loopPositionB", loopPositionB)
                            WAVEFORM_STANDIN_KEY(ControllerStandIn, "loopPositionAMinimum", loopPositionAMinimum)
                                WAVEFORM_STANDIN_KEY(ControllerStandIn, "loopPositionBMaximum", loopPositionBMaximum)
                                    WAVEFORM_STANDIN_KEY(ControllerStandIn, "mediaItemPrevStartPosition",
                                                         mediaItemPrevStartPosition)
                                        WAVEFORM_STANDIN_KEY(ControllerStandIn, "repeatPlaybackStartPoint",
                                                             repeatPlaybackStartPoint)
                                            .add<ControllerStandIn>(
                                                QStringLiteral("sortedAudioMarkArray"),
                                                [](const ControllerStandIn &o) {
                                                    // The list is packed mark by mark into a
                                                    // QVariantList; the setter below unpacks it the same
                                                    // way, so a value read through the key can be
                                                    // written back.
                                                    QVariantList list;
                                                    for (const auto &mark : o.sortedAudioMarkArray)
                                                        list << pf::toVariant(mark);
                                                    return list;
                                                },
                                                [](ControllerStandIn &o, const QVariant &v) {
                                                    QList<pf::ObjectRef> marks;
                                                    for (const QVariant &item : v.toList())
                                                        marks << pf::objectFromVariant(item);
                                                    // Goes to changeValue directly and not through
                                                    // assign, so writing the marks neither counts in
                                                    // writes nor can be refused.
                                                    o.changeValue(QStringLiteral("sortedAudioMarkArray"),
                                                                  o.sortedAudioMarkArray, marks);
                                                });
        return table;
    }

    template <class T> void assign(const QString &key, T &field, const QVariant &value)
    {
        // Counted before the refusal, so a test can tell a write that was attempted and turned
        // down from one that never came.
        ++writes;
        // Returns before changeValue, so the old position stays and the writer gets no sign of the
        // refusal except by reading the value again.
        if (refusePosition && key == QLatin1String("mediaItemCurrentPosition"))
            return;
        // A QVariant that can't be converted to T yields a default value such as 0, which is then
        // stored.
        changeValue(key, field, value.value<T>());
    }
    // Lets a test replace the marks under the same key as the table's setter, without wrapping
    // them in variants first.
    void setMarks(const QList<pf::ObjectRef> &marks)
    {
        changeValue(QStringLiteral("sortedAudioMarkArray"), sortedAudioMarkArray, marks);
    }
};

class MarkStandIn : public pf::Object {
public:
    double time = 0;
    double loopTime = 0;
    qint64 audioMarkType = 2; // Position
    QString audioMarkShortLabel;

    // The fields are set directly, as no one can observe the mark before it is returned. loopTime
    // stays 0 unless given.
    static std::shared_ptr<MarkStandIn> make(qint64 type, double time, const QString &label, double loopTime = 0)
    {
        auto m = std::make_shared<MarkStandIn>();
        m->audioMarkType = type;
        m->time = time;
        m->loopTime = loopTime;
        m->audioMarkShortLabel = label;
        return m;
    }

    const pf::KeyTable &keyTable() const override
    {
        static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
            WAVEFORM_STANDIN_KEY(MarkStandIn, "time", time) WAVEFORM_STANDIN_KEY(MarkStandIn, "loopTime", loopTime)
                WAVEFORM_STANDIN_KEY(MarkStandIn, "audioMarkType", audioMarkType)
                    WAVEFORM_STANDIN_KEY(MarkStandIn, "audioMarkShortLabel", audioMarkShortLabel);
        return table;
    }

    // Simpler than the controller's assign: no counting and no refusal. The macro needs a method
    // of this name and shape in each class it serves.
    template <class T> void assign(const QString &key, T &field, const QVariant &value)
    {
        changeValue(key, field, value.value<T>());
    }
};

#undef WAVEFORM_STANDIN_KEY

} // namespace waveformstandins
