// Saves to a store in a loop until it is killed. Run by the durability test.
// State n of the store: the playlist "counter" has sortIndex n and lists, in
// order, the songs "song k" for the last ten k <= n, each with one mark at k.
// After each save returns, n is written as one line to standard output.
#include "ManagedObjectContext.h"
#include "StoreFixture.h"

#include <cstdio>

using namespace pf;

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <store>\n", argv[0]);
        return 2;
    }
    auto coordinator = PersistentStoreCoordinator::create(storetest::makeModel());
    if (Status s = coordinator->addStore(QString::fromLocal8Bit(argv[1])); !s) {
        std::fprintf(stderr, "open: %s\n", qPrintable(s.error().description()));
        return 2;
    }
    auto context = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
    auto fail = [](const char *what, const Status &s) {
        std::fprintf(stderr, "%s: %s\n", what, qPrintable(s.error().description()));
        return 2;
    };

    auto playlists = context->executeFetchRequest({QStringLiteral("Playlist"), {}, {}, 0});
    if (!playlists)
        return fail("fetch", playlists.error());
    ManagedObjectRef counter = playlists->value(0);
    if (!counter) {
        counter = context->insertNewObjectForEntityForName(QStringLiteral("Playlist"));
        counter->setValueForKey(QStringLiteral("name"), QStringLiteral("counter"));
        if (Status s = context->save(); !s)
            return fail("save", s);
    }
    QHash<qint64, ManagedObjectRef> songs;
    for (const ManagedObjectRef &song : counter->objectsForKey(QStringLiteral("mediaItems")))
        songs.insert(song->primitiveValueForKey(QStringLiteral("duration")).toLongLong(), song);
    qint64 n = counter->primitiveValueForKey(QStringLiteral("sortIndex")).toLongLong();
    std::printf("%lld\n", static_cast<long long>(n));
    std::fflush(stdout);

    for (;;) {
        ++n;
        counter->setValueForKey(QStringLiteral("sortIndex"), n);
        ManagedObjectRef song = context->insertNewObjectForEntityForName(QStringLiteral("Song"));
        song->setValueForKey(QStringLiteral("title"), QStringLiteral("song %1").arg(n));
        song->setValueForKey(QStringLiteral("duration"), double(n));
        // A few pages per song, so that a save spans several writes.
        song->setValueForKey(QStringLiteral("artwork"), QByteArray(6000, char(n % 251)));
        ManagedObjectRef mark = context->insertNewObjectForEntityForName(QStringLiteral("Mark"));
        mark->setValueForKey(QStringLiteral("position"), double(n));
        mark->setObjectForKey(QStringLiteral("song"), song);
        counter->addObjectForKey(QStringLiteral("mediaItems"), song);
        songs.insert(n, song);
        if (ManagedObjectRef old = songs.take(n - 10))
            context->deleteObject(old);
        if (Status s = context->save(); !s)
            return fail("save", s);
        std::printf("%lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}
