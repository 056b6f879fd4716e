// Run by the durability test. For each line read from standard input it
// forks a worker that saves to the store in a loop until it is killed, and
// once the worker is gone writes "gone". Forking from this small process is
// much cheaper than starting a program for every kill; nothing here opens the
// store or starts a thread before the fork, so each worker starts clean.
//
// The worker first writes "pid <pid>". State n of the store: the playlist
// "counter" has sortIndex n and lists, in order, the songs "song k" for the
// last ten k <= n, each with one mark at k. After each save returns (and
// once at start for the state it found) the worker writes n as one line.
#include "ManagedObjectContext.h"
#include "StoreFixture.h"

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace pf;

namespace {

// One write per line, so that lines never interleave or sit in a buffer.
void say(const std::string &line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
}

int fail(const char *what, const Status &s)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(s.error().description()));
    return 2;
}

int saveForever(const QString &path)
{
    say("pid " + std::to_string(::getpid()));
    auto coordinator = PersistentStoreCoordinator::create(storetest::makeModel());
    if (Status s = coordinator->addStore(path); !s)
        return fail("open", s);
    auto context = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);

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
    say(std::to_string(n));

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
        say(std::to_string(n));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <store>\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    char command[64];
    while (std::fgets(command, sizeof command, stdin)) {
        const pid_t worker = ::fork();
        if (worker < 0)
            return 2;
        if (worker == 0)
            ::_exit(saveForever(path));
        int status = 0;
        ::waitpid(worker, &status, 0);
        say("gone");
    }
    return 0;
}
