#pragma once
// Small helpers the controller's source files share.
#include "CVLBundleStrings.h"
#include "Log.h"
#include "ManagedObjectContext.h"
#include "NSManagedObjectContext_Enhancements.h"

namespace CVLMediaController_Helpers {

// The program's text for a key of the main strings table (the key itself when none).
inline QString localized(const QString &key, const QString &fallback = QString())
{
    return CVLBundleStrings::localizedString(key, fallback.isNull() ? key : fallback, QStringLiteral("Localizable"));
}

inline void logFailure(const pf::Status &status, const char *what)
{
    if (!status.ok())
        pf::log(what, status.error().description());
}

inline pf::FetchRequest fetchAll(const QString &entity)
{
    pf::FetchRequest request;
    request.entityName = entity;
    return request;
}

// Runs `work` on the queue of the object's context; nothing without one.
template <class F>
void onQueueOf(const std::shared_ptr<pf::ManagedObject> &object, F &&work)
{
    if (const auto context = object ? object->managedObjectContext() : nullptr)
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(context, work);
}

} // namespace CVLMediaController_Helpers
