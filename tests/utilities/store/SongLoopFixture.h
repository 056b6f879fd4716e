/*
 * Builds an in-memory object model and the helpers with which tests create songs, marks and
 * configurations and look at their stored values. A SongContext makes objects from one shared
 * model, and that model's factory turns song entities into TestSong, whose key table carries the
 * rules under test. The free functions value() and set() go straight to the primitive values, past
 * those rules, so a test can prepare a state and see exactly what was stored. KeyRecorder attaches
 * to one object and sorts its notifications into those sent before a change and those sent after
 * it.
 */
#pragma once
// A small model with the song attributes and relationships the loop, import and
// file operations touch, songs and marks in one context without a store file,
// and an observer that records the order of announcements.
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ManagedObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QStringList>

#include <ostream>

#include <memory>
#include <mutex>

namespace songtest {

// A song whose key-value coding runs the loop, import and file rules, as the
// record class does.
class TestSong : public pf::ManagedObject {
public:
    // The table is built once, from the first song asked, and then shared by all TestSong objects,
    // so nothing in it may depend on a single instance. The qualified call fetches the base
    // class's table; an unqualified one would come back to this method while the static is still
    // being initialised.
    const pf::KeyTable &keyTable() const override
    {
        static const pf::KeyTable table = [this] {
            pf::KeyTable t = pf::KeyTable::extending(ManagedObject::keyTable());
            CVLMediaItemLocalData_Loop::addKeyRules(t);
            CVLMediaItemLocalData_Import::addKeyRules(t);
            CVLMediaItemLocalData_Files::addKeyRules(t);
            return t;
        }();
        return table;
    }
    // The loop and import rules announce their own changes. Returning false for their keys keeps
    // key-value coding from adding a second announcement, which the "announced once" check in the
    // loop tests relies on. A key that neither list contains gets the base class's answer.
    bool automaticallyNotifiesObserversForKey(const QString &key) const override
    {
        if (CVLMediaItemLocalData_Loop::keysWithRules().contains(key) ||
            CVLMediaItemLocalData_Import::keysWithRules().contains(key))
            return false;
        return ManagedObject::automaticallyNotifiesObserversForKey(key);
    }
};

// Attribute and relationship names are plain strings that the rules look up, so a misspelt name
// shows only when a test runs.
inline std::shared_ptr<pf::ManagedObjectModel> buildSongModel()
{
    using namespace pf;
    auto model = std::make_shared<ManagedObjectModel>();
    auto attr = [](const char *name, AttributeType type) {
        return AttributeDescription(QString::fromLatin1(name), type, true, false, {});
    };
    // Relationships are declared from both sides, and the two declarations must name each other.
    // For example, audioMark on the song names mediaItemLocalData as its inverse, and the mark's
    // mediaItemLocalData names audioMark. When you add one side, add the other to the target
    // entity as well.
    auto rel = [](const char *name, const char *target, const char *inverse, bool toMany, bool ordered = false) {
        return RelationshipDescription(QString::fromLatin1(name), QString::fromLatin1(target),
                                       QString::fromLatin1(inverse), toMany, ordered, true, DeleteRule::Nullify);
    };
    // This reference is used up before the next addEntity call, so it does not matter whether
    // adding an entity moves the earlier ones.
    EntityDescription &song = model->addEntity(QStringLiteral("CVLMediaItemLocalData"));
    // Only this entity is given a factory here, so the key rules run for songs and not for marks
    // or the other records.
    song.setFactory([] { return std::make_shared<TestSong>(); });
    for (const char *name :
         {"playbackDuration", "playbackStartTime", "playbackEndTime", "loopPositionA", "loopPositionB"})
        song.addAttribute(attr(name, AttributeType::Double));
    for (const char *name :
         {"loopTrainerStartTempo", "loopTrainerEndTempo", "loopTrainerStartPitch", "loopTrainerEndPitch",
          "loopTrainerTempoIncrementAsNumber", "loopTrainerPitchIncrement", "importProgress", "bpm"})
        song.addAttribute(attr(name, AttributeType::Float));
    for (const char *name : {"loopType", "loopDelayType", "loopTrainerNumLoops", "loopTrainerRepeatStepAsNumber",
                             "loopTrainerRepetitionsAsNumber", "loopTrainerEndAction", "importStatusNumber",
                             "importFailedReasonNumber", "mildType"})
        song.addAttribute(attr(name, AttributeType::Integer32));
    song.addAttribute(attr("persistentID", AttributeType::Integer64));
    song.addAttribute(attr("cachedAudioDataFileSize", AttributeType::Integer64));
    for (const char *name : {"loopEnabled", "loopDelayEnabled", "loopTrainerTempoEnabled", "loopTrainerPitchEnabled"})
        song.addAttribute(attr(name, AttributeType::Boolean));
    song.addAttribute(attr("segueEnabled", AttributeType::Boolean));
    for (const char *name : {"title", "assetURL", "cachedAudioDataURL"})
        song.addAttribute(attr(name, AttributeType::String));
    song.addRelationship(rel("audioMark", "CVLAudioMark", "mediaItemLocalData", true))
        .addRelationship(rel("loopAAudioMark", "CVLAudioMark", "mildLoopA", false))
        .addRelationship(rel("loopBAudioMark", "CVLAudioMark", "mildLoopB", false))
        .addRelationship(rel("configData", "CVLConfigData", "mediaItems", false))
        .addRelationship(rel("playbackParams", "CVLPlaybackParams", "mild", false))
        .addRelationship(rel("playbackEQ", "CVLEqualizerData", "mildForPlaybackEQ", false));

    model->addEntity(QStringLiteral("CVLPlaybackParams"))
        .addAttribute(attr("tempo", AttributeType::Float))
        .addAttribute(attr("pitch", AttributeType::Float))
        .addAttribute(attr("stereoSeparationBypass", AttributeType::Boolean))
        .addRelationship(rel("mild", "CVLMediaItemLocalData", "playbackParams", false));
    model->addEntity(QStringLiteral("CVLEqualizerData"))
        .addAttribute(attr("bypass", AttributeType::Boolean))
        .addRelationship(rel("mildForPlaybackEQ", "CVLMediaItemLocalData", "playbackEQ", false))
        .addRelationship(rel("equalizerFilters", "CVLEqualizerFilterData", "equalizer", true, true));
    model->addEntity(QStringLiteral("CVLEqualizerFilterData"))
        .addAttribute(attr("gain", AttributeType::Float))
        .addRelationship(rel("equalizer", "CVLEqualizerData", "equalizerFilters", false));

    // Marks form a chain through previousAudioMark and nextAudioMark. The two loop ends have
    // separate inverses, mildLoopA and mildLoopB, so that one mark can serve as both ends of a
    // song's loop.
    model->addEntity(QStringLiteral("CVLAudioMark"))
        .addAttribute(attr("time", AttributeType::Double))
        .addAttribute(attr("loopTime", AttributeType::Double))
        .addAttribute(attr("audioMarkType", AttributeType::Integer32))
        .addRelationship(rel("mediaItemLocalData", "CVLMediaItemLocalData", "audioMark", false))
        .addRelationship(rel("mildLoopA", "CVLMediaItemLocalData", "loopAAudioMark", false))
        .addRelationship(rel("mildLoopB", "CVLMediaItemLocalData", "loopBAudioMark", false))
        .addRelationship(rel("previousAudioMark", "CVLAudioMark", "nextAudioMark", false))
        .addRelationship(rel("nextAudioMark", "CVLAudioMark", "previousAudioMark", false));

    // The last argument makes this list ordered, as with equalizerFilters above; the song's
    // audioMark relationship is left unordered.
    model->addEntity(QStringLiteral("CVLConfigData"))
        .addRelationship(rel("mediaItems", "CVLMediaItemLocalData", "configData", true, true));
    return model;
}

// One model for the whole run: objects find their key tables by entity
// description, so descriptions must outlive every object, as the program's do.
inline std::shared_ptr<pf::ManagedObjectModel> makeSongModel()
{
    static const std::shared_ptr<pf::ManagedObjectModel> model = buildSongModel();
    return model;
}

// Each instance has a context and coordinator of its own over the shared model, so a test that
// creates one per table row starts without objects from the row before.
class SongContext {
public:
    SongContext()
        : m_context(pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                     pf::PersistentStoreCoordinator::create(makeSongModel())))
    {
    }
    pf::ManagedObjectRef insert(const char *entity)
    {
        return m_context->insertNewObjectForEntityForName(QString::fromLatin1(entity));
    }
    pf::ManagedObjectRef song() { return insert("CVLMediaItemLocalData"); }
    pf::ManagedObjectRef config() { return insert("CVLConfigData"); }
    // A mark of the song at `time` (linked after `previous` when given).
    pf::ManagedObjectRef mark(const pf::ManagedObjectRef &song, double time, int type = 2,
                              const pf::ManagedObjectRef &previous = nullptr)
    {
        // The plain attributes are written as primitives, while the relationships below go through
        // setObjectForKey. Only the previous side of the chain is written; nextAudioMark of the
        // earlier mark is left to the inverse relationship.
        auto m = insert("CVLAudioMark");
        EXPECT_OK(m->setPrimitiveValueForKey(QStringLiteral("time"), time));
        EXPECT_OK(m->setPrimitiveValueForKey(QStringLiteral("audioMarkType"), type));
        if (song) {
            EXPECT_OK(m->setObjectForKey(QStringLiteral("mediaItemLocalData"), song));
        }
        if (previous) {
            EXPECT_OK(m->setObjectForKey(QStringLiteral("previousAudioMark"), previous));
        }
        return m;
    }

private:
    std::shared_ptr<pf::ManagedObjectContext> m_context;
};

inline QVariant value(const pf::ManagedObjectRef &object, const char *key)
{
    return object->primitiveValueForKey(QString::fromLatin1(key));
}

// Bypasses the setters' clamping and coupling, so a test can store combinations that the setters
// would correct.
inline void set(const pf::ManagedObjectRef &object, const char *key, const QVariant &v)
{
    EXPECT_OK(object->setPrimitiveValueForKey(QString::fromLatin1(key), v));
}

// Records which keys of an object were announced, in order.
class KeyRecorder : public pf::Object {
public:
    // The object is given a raw pointer to the recorder, so the caller must keep the returned
    // pointer for as long as it wants to record. With the prior option a change is reported twice,
    // once before and once after it.
    static std::shared_ptr<KeyRecorder> watch(const pf::ManagedObjectRef &object, const QStringList &keys)
    {
        auto r = std::make_shared<KeyRecorder>();
        for (const QString &k : keys)
            EXPECT_OK(object->addObserver(r.get(), k, pf::KeyValueObservingOptionPrior));
        r->m_object = object;
        r->m_keys = keys;
        return r;
    }
    ~KeyRecorder() override
    {
        // The recorder does not keep the object alive. If the object has already gone there is
        // nothing to detach from; otherwise the locked pointer holds it until all keys are
        // removed.
        if (auto o = m_object.lock())
            for (const QString &k : m_keys)
                o->removeObserver(this, k);
    }
    void observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &change, void *) override
    {
        // Notifications sent after a change lack the prior flag or have it false, and a missing
        // entry reads as false, so they land in m_after.
        std::lock_guard lock(m_lock);
        (change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool() ? m_prior : m_after).append(keyPath);
    }
    QStringList after()
    {
        std::lock_guard lock(m_lock);
        return m_after;
    }
    QStringList prior()
    {
        std::lock_guard lock(m_lock);
        return m_prior;
    }

private:
    // Guards only the two lists. m_object and m_keys are filled in by watch() and not touched by
    // the notification callback.
    std::mutex m_lock;
    std::weak_ptr<pf::ManagedObject> m_object;
    QStringList m_keys;
    QStringList m_prior, m_after;
};

} // namespace songtest
