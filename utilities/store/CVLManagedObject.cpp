/*
 * Passes the observing operations of a stored object on to the NSManagedObject_CVLAudioPlayer
 * helpers, with the object itself as first argument. The behaviour lives in those helpers; the
 * class keeps no state of its own for it.
 */
#include "CVLManagedObject.h"

#include "NSManagedObjectContext_Enhancements.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

void CVLManagedObject::cvlPerformBlock(NSObject_CVLObserving::Block block)
{
    NSManagedObject_CVLAudioPlayer::cvlPerformBlock(*this, std::move(block));
}

void CVLManagedObject::cvlPerformBlockAndWait(const NSObject_CVLObserving::Block &block)
{
    NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait(*this, block);
}

pf::ObjectRef CVLManagedObject::cvlKeyPathNSMangedObject(const QString &)
{
    // The key path is ignored because the object stands for itself. It must already be owned by a
    // shared_ptr, or shared_from_this throws.
    return shared_from_this();
}

pf::Status CVLManagedObject::cvlAddObserver(pf::Object *observer, const QString &keyPath,
                                            pf::KeyValueObservingOptions options, void *context)
{
    return NSManagedObject_CVLAudioPlayer::cvlAddObserver(*this, observer, keyPath, options, context);
}

void CVLManagedObject::cvlRemoveObserver(pf::Object *observer, const QString &keyPath, void *context)
{
    NSManagedObject_CVLAudioPlayer::cvlRemoveObserver(*this, observer, keyPath, context);
}

pf::ObjectRef CVLManagedObject::cvlStoredObjectContext() const
{
    return NSManagedObjectContext_Enhancements::observingContext(managedObjectContext());
}
