#pragma once
// Small helpers the controller's source files share.
#include "CVLBundleStrings.h"
#include "Log.h"
#include "ManagedObjectContext.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <QSet>

namespace CVLMediaController_Helpers {

// Playlist node types.
constexpr int kTypePlaylist = 0;
constexpr int kTypeFolder = 1;
constexpr int kTypeGroup = 2;
constexpr int kTypeAllTunes = 3;
constexpr int kTypeAllTunesWithMarks = 4;
constexpr int kFirstMusicLibraryView = 5;
constexpr int kLastMusicLibraryView = 8;

// Each object once, in the order first given.
template <class T> QList<std::shared_ptr<T>> withoutRepeats(const QList<std::shared_ptr<T>> &objects)
{
    QList<std::shared_ptr<T>> once;
    QSet<const T *> seen;
    for (const auto &object : objects)
        if (object && !seen.contains(object.get())) {
            seen.insert(object.get());
            once.append(object);
        }
    return once;
}

// The entries of a table's list at the given indexes (those inside it).
template <class T> QList<T> atIndexes(const QList<T> &shown, const pf::IndexSet &indexes)
{
    QList<T> picked;
    indexes.forEach([&](qsizetype i) {
        if (i >= 0 && i < shown.size())
            picked.append(shown[i]);
    });
    return picked;
}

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
template <class F> void onQueueOf(const std::shared_ptr<pf::ManagedObject> &object, F &&work)
{
    if (const auto context = object ? object->managedObjectContext() : nullptr)
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(context, work);
}

} // namespace CVLMediaController_Helpers
