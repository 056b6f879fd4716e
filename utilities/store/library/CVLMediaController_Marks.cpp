// Marks and mark labels in the library.
#include "CVLMediaController.h"

#include "CVLAudioMark.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"

namespace ctx = NSManagedObjectContext_Enhancements;

// Fetches the marks whose label equals the given one and rewrites the short label on those that
// differ.
bool CVLMediaController::updateExistingMarksToShortLabel(const QString &shortLabel, const QString &label,
                                                         const std::shared_ptr<pf::ManagedObjectContext> &context,
                                                         bool promptUser)
{
    (void)promptUser;
    if (!context)
        return false;
    bool changed = false;
    // The lambda captures by reference, so it must finish before this method returns; changed is
    // read right after the call.
    ctx::cvlPerformBlockAndWait(context, [&] {
        // An exact match: a label may hold any character, "*" and "?" included.
        const auto marks = ctx::fetchObjectsForEntityName(context, CVLAudioMark::kEntityName,
                                                          QStringLiteral("label == %@"), {label});
        // A failed fetch leaves only the lambda, and changed stays false, as when no mark matches.
        if (!marks)
            return;
        for (const auto &object : *marks) {
            const auto mark = std::dynamic_pointer_cast<CVLAudioMark>(object);
            // If two of three matching marks already have this short label, only the third is
            // written.
            if (!mark || mark->shortLabel() == shortLabel)
                continue;
            // An error on one mark is logged and the loop goes on to the next.
            if (const auto status = mark->setShortLabel(shortLabel); !status.ok())
                pf::log(__func__, status.error().description());
            changed = true;
        }
    });
    return changed;
}
