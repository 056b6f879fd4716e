#pragma once
// Observing operations available on every object: queue-aware block execution
// and observer registration that takes stored objects on a key path into
// account. Stored objects and store contexts answer them in their own way by
// implementing CVLObservingOverrides; a stored object met along a key path is
// recognised through CVLStoredObject.
#include "Object.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <type_traits>
#include <typeinfo>

namespace NSObject_CVLObserving {

using Block = std::function<void()>;

// Implemented by stored objects and store contexts: their own versions of the
// operations below.
class CVLObservingOverrides {
public:
    virtual ~CVLObservingOverrides() = default;
    virtual void cvlPerformBlock(Block block) = 0;
    virtual void cvlPerformBlockAndWait(const Block &block) = 0;
    virtual pf::ObjectRef cvlKeyPathNSMangedObject(const QString &keyPath) = 0;
    virtual pf::Status cvlAddObserver(pf::Object *observer, const QString &keyPath,
                                      pf::KeyValueObservingOptions options, void *context) = 0;
    virtual void cvlRemoveObserver(pf::Object *observer, const QString &keyPath, void *context) = 0;
};

// What observation needs to know of a stored object that owns a key path.
class CVLStoredObject {
public:
    virtual ~CVLStoredObject() = default;
    // The context whose queue the object lives on (an object that implements
    // CVLObservingOverrides), or none.
    virtual pf::ObjectRef cvlStoredObjectContext() const = 0;
    virtual bool cvlIsDeleted() const = 0;
    virtual bool cvlIsFault() const = 0;
};

// The object as one of the interfaces above, or none. The answer is the same
// for every object of one class, so it is kept per class (and thread):
// dynamic_cast searches the whole class tree for a cross-cast, and a song
// switch asks it of the same few classes hundreds of times.
template <class Interface> Interface *interfaceOf(pf::Object *object)
{
    static_assert(std::is_same_v<Interface, CVLObservingOverrides> || std::is_same_v<Interface, CVLStoredObject>);
    if (!object)
        return nullptr;
    constexpr std::ptrdiff_t kAbsent = std::numeric_limits<std::ptrdiff_t>::min();
    struct Known {
        const std::type_info *type;
        std::ptrdiff_t offset; // from the pf::Object part to the interface, or kAbsent
    };
    // A handful of classes are observed. Plain arrays, with no destructor:
    // objects let go of while the program ends (after this thread's storage
    // is gone) still ask. A type met through another copy of its type_info
    // only takes a second place; a full table takes new classes in turn.
    constexpr unsigned kPlaces = 32;
    thread_local Known known[kPlaces];
    thread_local unsigned used = 0;
    const std::type_info *type = &typeid(*object);
    char *const base = reinterpret_cast<char *>(object);
    for (unsigned i = 0; i < std::min(used, kPlaces); ++i)
        if (known[i].type == type)
            return known[i].offset == kAbsent ? nullptr : reinterpret_cast<Interface *>(base + known[i].offset);
    Interface *found = dynamic_cast<Interface *>(object);
    known[used++ % kPlaces] = {type, found ? reinterpret_cast<char *>(found) - base : kAbsent};
    return found;
}

// Plain objects: queues the block on the main queue, also from the main thread.
void cvlPerformBlock(pf::Object *receiver, Block block);
// Plain objects: runs the block at once on the calling thread.
void cvlPerformBlockAndWait(pf::Object *receiver, const Block &block);

// The first stored object met on the proper prefixes of the key path, or none.
pf::ObjectRef cvlKeyPathNSMangedObject(pf::Object *receiver, const QString &keyPath);

// Sets a value through a key path on the queue of the stored object the key
// path passes through (synchronously or asynchronously), else at once.
// The synchronous form answers the setter's result; the asynchronous one logs
// a refusal, there being nobody left to answer.
pf::Status cvlSetValue(pf::Object *receiver, const QVariant &value, const QString &keyPath);
void cvlAsyncSetValue(pf::Object *receiver, const QVariant &value, const QString &keyPath);

// Registration answers whether the key path could be observed; a list of key
// paths registers every one it can and answers the first refusal.
pf::Status cvlAddObserver(pf::Object *receiver, pf::Object *observer, const QString &keyPath,
                          pf::KeyValueObservingOptions options, void *context,
                          const pf::ObjectRef &keyPathManagedObject);
pf::Status cvlAddObserver(pf::Object *receiver, pf::Object *observer, const QString &keyPath,
                          pf::KeyValueObservingOptions options, void *context);
pf::Status cvlAddObserver(pf::Object *receiver, pf::Object *observer, const QStringList &keyPaths,
                          pf::KeyValueObservingOptions options, void *context);

void cvlRemoveObserver(pf::Object *receiver, pf::Object *observer, const QString &keyPath, void *context);
void cvlRemoveObserver(pf::Object *receiver, pf::Object *observer, const QStringList &keyPaths, void *context);

} // namespace NSObject_CVLObserving
