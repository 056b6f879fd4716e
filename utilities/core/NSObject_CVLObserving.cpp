/*
 * Runs blocks, sets values and registers observers for an object, moving the work to a store
 * context when the key path passes through a stored object. The block, lookup and observer
 * operations first hand over to a receiver that implements CVLObservingOverrides. Otherwise,
 * setting and registering search the key path for a stored object, fetch its context and let the
 * context's own block operation carry the work. Without a context the call goes straight to the
 * receiver on the calling thread.
 */
#include "NSObject_CVLObserving.h"

#include "DispatchQueue.h"
#include "Log.h"

namespace NSObject_CVLObserving {

namespace {

// A null receiver gives null here too, so the block functions treat it as a plain object.
CVLObservingOverrides *overrides(pf::Object *receiver)
{
    return dynamic_cast<CVLObservingOverrides *>(receiver);
}

CVLStoredObject *storedObject(const pf::ObjectRef &object)
{
    return dynamic_cast<CVLStoredObject *>(object.get());
}

// The context of the stored object owning a key path, or none.
pf::ObjectRef contextOf(const pf::ObjectRef &managedObject)
{
    CVLStoredObject *stored = storedObject(managedObject);
    return stored ? stored->cvlStoredObjectContext() : nullptr;
}

} // namespace

void cvlPerformBlock(pf::Object *receiver, Block block)
{
    if (auto *o = overrides(receiver)) {
        o->cvlPerformBlock(std::move(block));
        return;
    }
    // Calling an empty std::function throws, so an empty block is dropped before it is queued.
    if (block)
        pf::DispatchQueue::main()->async(std::move(block));
}

void cvlPerformBlockAndWait(pf::Object *receiver, const Block &block)
{
    if (auto *o = overrides(receiver)) {
        o->cvlPerformBlockAndWait(block);
        return;
    }
    if (block)
        block();
}

pf::ObjectRef cvlKeyPathNSMangedObject(pf::Object *receiver, const QString &keyPath)
{
    if (!receiver)
        return nullptr;
    if (auto *o = overrides(receiver))
        return o->cvlKeyPathNSMangedObject(keyPath);
    if (!keyPath.contains(QLatin1Char('.')))
        return nullptr;
    const QStringList components = keyPath.split(QLatin1Char('.'));
    if (components.size() < 2)
        return nullptr;
    // Prefixes shortest first; the full key path itself is never read.
    QString prefix;
    // For "a.b.c" this reads "a", then "a.b". A failed or null read ends the search, since nothing
    // further along can be reached; a plain value is merely passed over.
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        prefix = i == 0 ? components.at(0) : prefix + QLatin1Char('.') + components.at(i);
        const pf::Result<QVariant> value = receiver->valueForKeyPath(prefix);
        if (!value.ok() || pf::isNilOrNull(value.value()))
            return nullptr;
        if (!pf::isObject(value.value()))
            continue;
        pf::ObjectRef object = pf::objectFromVariant(value.value());
        if (storedObject(object))
            return object;
    }
    return nullptr;
}

pf::Status cvlSetValue(pf::Object *receiver, const QVariant &value, const QString &keyPath)
{
    if (!receiver)
        return {}; // nothing to set, as a message to nil
    const pf::ObjectRef context = contextOf(cvlKeyPathNSMangedObject(receiver, keyPath));
    if (!context)
        return receiver->setValueForKeyPath(keyPath, value);
    pf::Status result;
    // Capturing by reference relies on the context finishing the block before this returns; the
    // result is read right after.
    cvlPerformBlockAndWait(context.get(), [&] { result = receiver->setValueForKeyPath(keyPath, value); });
    return result;
}

void cvlAsyncSetValue(pf::Object *receiver, const QVariant &value, const QString &keyPath)
{
    if (!receiver)
        return;
    const pf::ObjectRef context = contextOf(cvlKeyPathNSMangedObject(receiver, keyPath));
    // The value and key path are copied because the block may run after the caller's arguments are
    // gone.
    auto set = [value, keyPath](pf::Object &target) {
        if (const pf::Status s = target.setValueForKeyPath(keyPath, value); !s)
            PF_LOG(QStringLiteral("Cannot set %1: %2").arg(keyPath, s.error().description()));
    };
    if (!context) {
        set(*receiver);
        return;
    }
    // The queued block holds the receiver weakly, so waiting in the queue does not keep it alive;
    // if it is gone by then, the set is dropped.
    cvlPerformBlock(context.get(), [weakReceiver = receiver->weak_from_this(), set] {
        if (const pf::ObjectRef strong = weakReceiver.lock())
            set(*strong);
    });
}

pf::Status cvlAddObserver(pf::Object *receiver, pf::Object *observer, const QString &keyPath,
                          pf::KeyValueObservingOptions options, void *context,
                          const pf::ObjectRef &keyPathManagedObject)
{
    if (!receiver)
        return {}; // nothing to observe, as a message to nil
    if (auto *o = overrides(receiver))
        return o->cvlAddObserver(observer, keyPath, options, context);
    CVLStoredObject *stored = storedObject(keyPathManagedObject);
    const pf::ObjectRef storeContext = stored ? stored->cvlStoredObjectContext() : nullptr;
    // No managed object, one that is not a stored object, or one without a context all end here,
    // with the options unchanged.
    if (!storeContext)
        return receiver->addObserver(observer, keyPath, options, context);
    pf::Status result;
    // The initial value is taken on the context's queue: a deleted object has
    // none to give, and a fault is filled first so that the value is real.
    cvlPerformBlockAndWait(storeContext.get(), [&] {
        pf::KeyValueObservingOptions effective = options;
        if (stored->cvlIsDeleted())
            effective &= ~pf::KeyValueObservingOptionInitial;
        else if (stored->cvlIsFault())
            (void)receiver->valueForKeyPath(keyPath); // read only to fill the fault
        result = receiver->addObserver(observer, keyPath, effective, context);
    });
    return result;
}

pf::Status cvlAddObserver(pf::Object *receiver, pf::Object *observer, const QString &keyPath,
                          pf::KeyValueObservingOptions options, void *context)
{
    if (!receiver)
        return {}; // nothing to observe, as a message to nil
    // Asked before the lookup so that an overriding receiver does not get its key path searched
    // first.
    if (auto *o = overrides(receiver))
        return o->cvlAddObserver(observer, keyPath, options, context);
    return cvlAddObserver(receiver, observer, keyPath, options, context, cvlKeyPathNSMangedObject(receiver, keyPath));
}

pf::Status cvlAddObserver(pf::Object *receiver, pf::Object *observer, const QStringList &keyPaths,
                          pf::KeyValueObservingOptions options, void *context)
{
    pf::Status first;
    // A refusal does not end the loop. The test on first keeps the earliest one: with refusals at
    // the second and fourth paths, the second is answered.
    for (const QString &keyPath : keyPaths)
        if (pf::Status s = cvlAddObserver(receiver, observer, keyPath, options, context); !s && first)
            first = std::move(s);
    return first;
}

void cvlRemoveObserver(pf::Object *receiver, pf::Object *observer, const QString &keyPath, void *context)
{
    if (!receiver)
        return;
    if (auto *o = overrides(receiver)) {
        o->cvlRemoveObserver(observer, keyPath, context);
        return;
    }
    // Removal does no lookup and no queue change: for a plain receiver it runs on the calling
    // thread.
    receiver->removeObserver(observer, keyPath, context);
}

void cvlRemoveObserver(pf::Object *receiver, pf::Object *observer, const QStringList &keyPaths, void *context)
{
    for (const QString &keyPath : keyPaths)
        cvlRemoveObserver(receiver, observer, keyPath, context);
}

} // namespace NSObject_CVLObserving
