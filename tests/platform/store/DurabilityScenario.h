#pragma once
// The durability scenario, shared by every model it runs against: a worker
// process saves in a loop and is killed at random moments; each time the store
// must open, be intact and hold the last state the worker reported as saved,
// or the one it was saving when it died.
//
// State n of the store: the one object of the counter entity has the number n
// and lists, in order, the songs "song k" for the last ten k <= n, each with
// some bytes and one mark at k.
#include "PersistentStoreCoordinator.h"

#include <functional>

namespace durability {

struct Schema {
    // Opens (or creates) the store at the path the way the program would.
    std::function<pf::Result<std::shared_ptr<pf::PersistentStoreCoordinator>>(const QString &path)> open;
    QString counterEntity, counterNumberKey, counterNameKey, counterSongsKey;
    QString songEntity, songTitleKey, songNumberKey, songBytesKey, songMarksKey;
    QString markEntity, markNumberKey;
};

// The child program's main: for each line read from standard input it forks
// a worker that saves until it is killed, and writes "gone" once it is.
int childMain(const Schema &schema, int argc, char **argv);

// The test: `kills` workers of the child program at `childProgram`, each
// killed at a random moment, the store at `path` checked after each.
void runKills(const Schema &schema, const QString &childProgram, const QString &path, int kills);

} // namespace durability
