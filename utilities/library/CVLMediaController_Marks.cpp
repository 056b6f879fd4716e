// Marks and mark labels in the library: finding, adding and deleting a
// song's marks, and relabelling the marks of a label preset.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "CVLAudioMark.h"
#include "CVLBundleStrings.h"
#include "CVLLibraryAlerts.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"

namespace ctx = NSManagedObjectContext_Enhancements;
using Mark = CVLMediaController::Mark;

using namespace CVLMediaController_Helpers;

// Runs on whatever queue the caller is on, and both callers in this file enter the song's queue
// first. A null song, a song without a context, a failed fetch and a UUID with no match all come
// back as null; only the failed fetch is logged.
Mark CVLMediaController::doAudioMarkForMILD(const Song &song, const QString &uuid)
{
    const auto context = song ? song->managedObjectContext() : nullptr;
    if (!context)
        return nullptr;
    pf::FetchRequest request;
    request.entityName = CVLAudioMark::kEntityName;
    // The predicate is cached under its key as a template, so only $MILD and $UUID change from
    // call to call.
    request.predicate = cachedPredicate(QStringLiteral("kCachedAudioMarkUUIDPredicate"),
                                        QStringLiteral("mediaItemLocalData == $MILD AND uuid == $UUID"))
                            .predicateWithSubstitutionVariables(
                                {{QStringLiteral("MILD"), pf::toVariant(song)}, {QStringLiteral("UUID"), uuid}});
    const auto fetched = context->executeFetchRequest(request);
    if (!fetched.ok()) {
        pf::log(__func__, QStringLiteral("Fetch error searching for audio mark in mild %1 with uuid %2: %3")
                              .arg(song->persistentID().toString(), uuid, fetched.error().description()));
        return nullptr;
    }
    // The owner is compared again by object ID, so a mark with no song, or with a different one,
    // is passed over even if the fetch returned it.
    for (const auto &object : fetched.value()) {
        const auto mark = std::dynamic_pointer_cast<CVLAudioMark>(object);
        const auto owner = mark ? mark->mediaItemLocalData() : nullptr;
        if (owner && owner->objectID() == song->objectID())
            return mark;
    }
    return nullptr;
}

Mark CVLMediaController::audioMarkForMILD(const Song &song, const QString &uuid)
{
    // An empty UUID names no mark, so it is turned away before the song's queue is entered.
    if (uuid.isEmpty())
        return nullptr;
    Mark mark;
    onQueueOf(song, [&] { mark = doAudioMarkForMILD(song, uuid); });
    return mark;
}

Mark CVLMediaController::audioMarkFromMediaItemLocalData(const Song &song, double time, const QVariant &loopTime,
                                                         const QString &uuid)
{
    Mark mark;
    onQueueOf(song, [&] {
        // The UUID wins over the place. Only when it is empty or finds nothing does the search by
        // time and loop time run, so a mark found by UUID may sit at another time than the one
        // asked for.
        if (!uuid.isEmpty() && (mark = doAudioMarkForMILD(song, uuid)))
            return;
        mark = std::dynamic_pointer_cast<CVLAudioMark>(
            CVLMediaItemLocalData_Dictionary::audioMarkFromMediaItemLocalData(*song, time, loopTime, QString()));
    });
    return mark;
}

Mark CVLMediaController::addAudioMarkToMediaItemLocalData(const Song &song, double time, const QVariant &loopTime,
                                                          const QString &uuid, bool findExisting)
{
    // An existing mark means nothing is created; findExisting only decides whether the caller gets
    // that mark or null. With findExisting false, null can therefore mean that the place was
    // already taken.
    if (const Mark existing = audioMarkFromMediaItemLocalData(song, time, loopTime, uuid))
        return findExisting ? existing : nullptr;
    Mark mark;
    // The place was searched above (UUID included), so the store's add only creates.
    onQueueOf(song, [&] {
        mark = std::dynamic_pointer_cast<CVLAudioMark>(
            CVLMediaItemLocalData_Dictionary::addAudioMarkToMediaItemLocalData(*song, time, loopTime, uuid, false));
    });
    return mark;
}

void CVLMediaController::deleteAudioMark(const Mark &mark)
{
    const auto context = mark ? mark->managedObjectContext() : nullptr;
    if (!context)
        return;
    ctx::cvlPerformBlockAndWait(context, [&] {
        // Marks form a linked chain. Both neighbours must be read before the links are cleared
        // below, or the chain could not be closed again.
        const auto previous = mark->previousAudioMark();
        const auto next = mark->nextAudioMark();
        // A refused change is only logged; the remaining steps and the delete still go ahead.
        const auto check = [](const pf::Status &status) {
            if (!status.ok())
                pf::log("deleteAudioMark", status.error().description());
        };
        check(mark->setNextAudioMark(nullptr));
        check(mark->setPreviousAudioMark(nullptr));
        // For a chain A, B, C, deleting B sets A's next to C. Deleting C sets B's next to null,
        // which makes B the end. Deleting A leaves no previous mark, so B's back link is cleared
        // and B becomes the start.
        if (previous)
            check(previous->setNextAudioMark(next));
        else if (next)
            check(next->setPreviousAudioMark(nullptr));
        check(mark->setMediaItemLocalData(nullptr));
        context->deleteObject(mark);
        // Saved inside the same block, after the relinking and the delete, so both go into one
        // save.
        ctx::cvlSaveContext(context);
    });
}

Mark CVLMediaController::audioMarkForObjectID(const pf::ManagedObjectID &objectID)
{
    const auto m = managedObjectContext();
    // Null also stands for an ID whose object can't be fetched and for an object that is not a
    // mark, because the cast below then fails.
    if (!m || !objectID.isValid())
        return nullptr;
    Mark mark;
    ctx::cvlPerformBlockAndWait(m, [&] {
        const auto existing = m->existingObjectWithID(objectID);
        if (!existing.ok()) {
            // Logs the error; its text is for callers that show it.
            (void)errorStringFromCoreDataError(existing.error(),
                                               QStringLiteral("CVLMediaController:audioMarkForObjectID"));
            return;
        }
        mark = std::dynamic_pointer_cast<CVLAudioMark>(existing.value());
    });
    return mark;
}

QList<Mark> CVLMediaController::marksUsingPresetLabel(const QString &label, const QString &shortLabel,
                                                      std::shared_ptr<pf::ManagedObjectContext> context)
{
    QList<Mark> marks;
    // Finds the marks that still need a new short label. With label "Chorus" and short label "C",
    // a mark holding "Chorus" and "Ch" is returned, while one holding "Chorus" and "C" is not.
    // Null strings are refused here, but empty ones that are not null go on to the fetch.
    if (label.isNull() || shortLabel.isNull())
        return marks;
    if (!context)
        context = managedObjectContext();
    if (!context)
        return marks;
    // Exact matches: a label may hold "*" or "?", which must not act as wildcards.
    pf::FetchRequest request;
    request.entityName = CVLAudioMark::kEntityName;
    request.predicate = cachedPredicate(QStringLiteral("kAudioMarksWithMatchingLabelPredicate"),
                                        QStringLiteral("(label == $LABEL) AND NOT (shortLabel == $SHORTLABEL)"))
                            .predicateWithSubstitutionVariables(
                                {{QStringLiteral("LABEL"), label}, {QStringLiteral("SHORTLABEL"), shortLabel}});
    ctx::cvlPerformBlockAndWait(context, [&] {
        const auto fetched = context->executeFetchRequest(request);
        // A failed fetch gives an empty list, which callers can't tell from no matches.
        if (!fetched.ok())
            return;
        for (const auto &object : fetched.value()) {
            if (auto mark = std::dynamic_pointer_cast<CVLAudioMark>(object))
                marks.append(std::move(mark));
        }
    });
    return marks;
}

int CVLMediaController::numberOfExistingMarksUsingPresetLabel(const QString &label, const QString &shortLabel)
{
    // Does the whole fetch and counts the result, so 0 also covers a null label and a failed
    // fetch.
    return int(marksUsingPresetLabel(label, shortLabel).size());
}

void CVLMediaController::updateMarks(const QList<Mark> &marks, const QString &shortLabel,
                                     const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (marks.isEmpty() || !context)
        return;
    // The block holds its own copies of the list, the text and the context pointer, so they stay
    // alive until it runs, even if the caller has let go of them.
    ctx::cvlPerformBlock(context, [marks, shortLabel, context] {
        for (const Mark &mark : marks)
            mark->setShortLabel(shortLabel);
        ctx::cvlSaveContextAsync(context);
    });
}

// True means the update was started without asking. False means either that no mark needed it or
// that the user is being asked and the answer comes later. The completion is called only from the
// OK button's handler, not on Cancel and not when promptUser is false.
bool CVLMediaController::updateExistingMarksToShortLabel(const QString &shortLabel, const QString &label,
                                                         const std::shared_ptr<pf::ManagedObjectContext> &given,
                                                         bool promptUser, std::function<void()> completion)
{
    // Settled once, so that the marks are changed in the same context they were fetched from.
    const auto context = given ? given : managedObjectContext();
    const QList<Mark> marks = marksUsingPresetLabel(label, shortLabel, context);
    if (marks.isEmpty())
        return false;
    if (!promptUser) {
        updateMarks(marks, shortLabel, context);
        return true;
    }
    // The alert may outlast the controller, and a weak pointer keeps the alert from holding it
    // alive.
    const std::weak_ptr<CVLMediaController> weakSelf = std::static_pointer_cast<CVLMediaController>(shared_from_this());
    // The texts fill the placeholders in order, with the short label used twice: 3 marks, "Chorus"
    // and "C" give "Found 3 mark(s) using label 'Chorus' that are not using short label 'C'".
    const QString message = CVLBundleStrings::formatWithTexts(
        localized(QStringLiteral("Change existing marks prompt"),
                  QStringLiteral("Found %@ mark(s) using label '%@' that are not using short label '%@'.\n\nUpdate "
                                 "them to short label '%@?'")),
        {QString::number(marks.size()), label, shortLabel, shortLabel});
    CVLLibraryAlerts::show(
        localized(QStringLiteral("Change Existing Marks Short Label Title"), QStringLiteral("Update Existing Marks")),
        message, {localized(QStringLiteral("Cancel"), QStringLiteral("Cancel")), {}},
        {{localized(QStringLiteral("OK"), QStringLiteral("OK")),
          [weakSelf, marks, shortLabel, context, completion](bool) {
              // If the controller is gone the update is skipped, but the completion below still
              // runs.
              if (const auto self = weakSelf.lock())
                  self->updateMarks(marks, shortLabel, context);
              // updateMarks only queues its work, so the completion must not count on the new
              // short labels being set or saved yet.
              if (completion)
                  completion();
          }}});
    return false;
}
