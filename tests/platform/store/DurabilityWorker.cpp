// The worker side of the durability scenario (see DurabilityScenario.h). The
// child program forks one worker per kill: forking from a small process is
// much cheaper than starting a program for every kill, and nothing opens the
// store or starts a thread before the fork, so each worker starts clean.
//
// The worker first writes "pid <pid>"; after each save returns (and once at
// start for the state it found) it writes n as one line.
#include "DurabilityScenario.h"
#include "ManagedObjectContext.h"

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace pf;

namespace durability {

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

int saveForever(const Schema &schema, const QString &path)
{
    say("pid " + std::to_string(::getpid()));
    auto coordinator = schema.open(path);
    if (!coordinator)
        return fail("open", coordinator.error());
    auto context = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, *coordinator);

    auto counters = context->executeFetchRequest({schema.counterEntity, {}, {}, 0});
    if (!counters)
        return fail("fetch", counters.error());
    ManagedObjectRef counter = counters->value(0);
    if (!counter) {
        counter = context->insertNewObjectForEntityForName(schema.counterEntity);
        if (Status s = counter->setPrimitiveValueForKey(schema.counterNameKey, QStringLiteral("counter")); !s)
            return fail("write", s);
        if (Status s = context->save(); !s)
            return fail("save", s);
    }
    QHash<qint64, ManagedObjectRef> songs;
    for (const ManagedObjectRef &song : counter->objectsForKey(schema.counterSongsKey))
        songs.insert(song->primitiveValueForKey(schema.songNumberKey).toLongLong(), song);
    qint64 n = counter->primitiveValueForKey(schema.counterNumberKey).toLongLong();
    say(std::to_string(n));

    for (;;) {
        ++n;
        ManagedObjectRef song = context->insertNewObjectForEntityForName(schema.songEntity);
        ManagedObjectRef mark = context->insertNewObjectForEntityForName(schema.markEntity);
        const Status results[] = {
            counter->setPrimitiveValueForKey(schema.counterNumberKey, n),
            song->setPrimitiveValueForKey(schema.songTitleKey, QStringLiteral("song %1").arg(n)),
            song->setPrimitiveValueForKey(schema.songNumberKey, double(n)),
            // A few pages per song, so that a save spans several writes.
            song->setPrimitiveValueForKey(schema.songBytesKey, QByteArray(6000, char(n % 251))),
            mark->setPrimitiveValueForKey(schema.markNumberKey, double(n)),
            song->addObjectForKey(schema.songMarksKey, mark),
            counter->addObjectForKey(schema.counterSongsKey, song),
        };
        for (const Status &s : results)
            if (!s)
                return fail("write", s);
        songs.insert(n, song);
        if (ManagedObjectRef old = songs.take(n - 10))
            context->deleteObject(old);
        if (Status s = context->save(); !s)
            return fail("save", s);
        say(std::to_string(n));
    }
}

} // namespace

int childMain(const Schema &schema, int argc, char **argv)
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
            ::_exit(saveForever(schema, path));
        int status = 0;
        ::waitpid(worker, &status, 0);
        say("gone");
    }
    return 0;
}

} // namespace durability
