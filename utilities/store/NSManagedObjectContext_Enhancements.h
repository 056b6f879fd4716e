#pragma once
// Helpers every store context has: work on the context's own queue, the
// guarded save whose failure is reported (never swallowed), and fetches by
// entity name.
#include "ManagedObjectContext.h"
#include "NSObject_CVLObserving.h"

#include <QList>

#include <optional>

namespace NSManagedObjectContext_Enhancements {

using Block = std::function<void()>;
using Context = std::shared_ptr<pf::ManagedObjectContext>;

void cvlPerformBlock(const Context &context, Block block);
void cvlPerformBlockAndWait(const Context &context, const Block &block);

// Saves when there are changes. A context without a coordinator, or whose
// coordinator has no store, cannot save: that is logged and reported like a
// failed save. A failed save is handed to the shared CVLCoreDataManager and
// leaves the changes in the context. Call on the context's queue.
void cvlSaveContext(const Context &context);
void cvlSaveContextAsync(const Context &context);
void cvlSaveContextSync(const Context &context);

// Every object of the entity that matches the predicate (all of them without
// one); nothing when the fetch fails.
std::optional<QList<pf::ManagedObjectRef>> fetchObjectsForEntityName(const Context &context, const QString &entityName,
                                                                     const pf::Predicate &predicate = {});
std::optional<QList<pf::ManagedObjectRef>> fetchObjectsForEntityName(const Context &context, const QString &entityName,
                                                                     const QString &predicateFormat,
                                                                     const QVariantList &arguments);

// An object that stands for the context in the observing operations of every
// object (NSObject_CVLObserving): blocks given to it run on the context's
// queue. Empty without a context.
pf::ObjectRef observingContext(const Context &context);

} // namespace NSManagedObjectContext_Enhancements
