// The object store against the bare SQLite C API doing the same work on the
// same data: 20,000 songs with 5 marks each inserted and saved; the store
// reopened and every song fetched; a four-field contains[cd] filter; one
// attribute changed and saved. Both sides use journal_mode DELETE and
// SQLite's default synchronous setting, the same schema (the bare side runs
// the statements the store created its file with, relationship table and all)
// and the same case and diacritic folding function in the filter. Every
// store filter runs in a fresh context, so each fetched song is read from its
// row as the bare side reads it. A song of 1,000 marks whose marks are not
// loaded is read mark by mark, against the two statements a plain program
// runs for it. At the end each pair prints the min and median of its rounds,
// the ratio of the medians beside its goal, and the load average.
#include "HeapPages.h"
#include "ManagedObjectContext.h"
#include "PredicateSql.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

using namespace pf;

namespace {

// Sizes both fills and also checks them: the fetch rounds fail unless exactly this many songs come
// back, and the bare change round wraps its keys at it. With 5 marks each, a fill writes 20,000
// songs and 100,000 marks.
constexpr int kSongs = 20000;
constexpr int kMarksPerSong = 5;
// The bare filter does not parse this text. It builds its own test for the same four fields, so a
// field added or dropped here has to change in BM_FilterBare too, or the two sides search
// different columns.
const char *const kFilter = "(title contains[cd] $FILTER) || (artist contains[cd] $FILTER) || "
                            "(album contains[cd] $FILTER) || (comment contains[cd] $FILTER)";
const char *const kFilterWord = "nocturne";
// The SQL-side equivalent of the [cd] in kFilter. The bare filter passes it to the folding
// function for the columns and for the search word alike; both must be folded the same way to be
// comparable.
constexpr ComparisonOptions kFolding = ComparisonOptions(CaseInsensitive | DiacriticInsensitive);

constexpr int kMarksOfOneSong = 1000;

// Every round's seconds per measured work.
std::map<std::string, std::vector<double>> &seconds()
{
    // Keys are "store " or "bare " followed by the work's name, and main pairs the two sides by
    // that name. A std::map keeps references to its values valid when other keys are added, which
    // timed() relies on while it holds one.
    static std::map<std::string, std::vector<double>> m;
    return m;
}

std::shared_ptr<const ManagedObjectModel> model()
{
    // Built once and shared by every coordinator opened here, so attribute indexes looked up in it
    // hold for all of them. The two relationships name each other as inverses: the fills set only
    // a mark's song, and the marks benchmark then reads the song's marks.
    static const auto m = [] {
        auto model = std::make_shared<ManagedObjectModel>();
        model->addEntity("Song")
            .addAttribute({"title", AttributeType::String})
            .addAttribute({"artist", AttributeType::String})
            .addAttribute({"album", AttributeType::String})
            .addAttribute({"comment", AttributeType::String})
            .addAttribute({"duration", AttributeType::Double, false, false, 0.0})
            .addAttribute({"rating", AttributeType::Integer16, false, false, qint64(0)})
            .addAttribute({"added", AttributeType::Date})
            .addRelationship({"marks", "Mark", "song", true, false, true, DeleteRule::Cascade});
        model->addEntity("Mark")
            .addAttribute({"position", AttributeType::Double, false, false, 0.0})
            .addAttribute({"name", AttributeType::String})
            .addRelationship({"song", "Song", "marks", false, false, true, DeleteRule::Nullify});
        return model;
    }();
    return m;
}

// Serves as the source data for both fills and as the row type the bare side reads into. A null
// comment means the song has none, which is kept apart from an empty string all the way to the
// column.
struct SongData {
    QString title, artist, album, comment;
    double duration;
    qint64 rating;
    QDateTime added;
};

QString phrase(QRandomGenerator &rng, int words)
{
    // One entry in 20 is the filter's word. A title, artist and album draw 7 words and a comment 8
    // more, so a song without a comment matches with chance 1 - 0.95^7, about 30%, and one with a
    // comment about 54%. With a comment on every fourth song, roughly 36% match, some 7,200 of
    // 20,000.
    static const char *const list[] = {"Nocturne", "Étude", "Prélude", "Ballade", "Walzer", "Sonata", "Fuge",
                                       "Crème",    "Blue",  "Train",   "Señor",   "Café",   "Suite",  "Allegro",
                                       "Größe",    "Intro", "Verse",   "Chorus",  "Bridge", "Outro"};
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts.append(QString::fromUtf8(list[rng.bounded(int(std::size(list)))]));
    // The number comes on top of the word count, so phrase(rng, 3) gives four parts, such as three
    // words and then 417.
    parts.append(QString::number(rng.bounded(1000)));
    return parts.join(QLatin1Char(' '));
}

const std::vector<SongData> &songs()
{
    static const std::vector<SongData> data = [] {
        // The fixed seed gives the same songs in every run, and the braced list below draws its
        // values from left to right. Adding, removing or reordering a draw changes every later
        // song, and with them the number of filter matches.
        QRandomGenerator rng(11);
        std::vector<SongData> out;
        // Songs 0, 4, 8 and so on get a comment, 5,000 in all; the others get a null string.
        // Durations run from 60 to under 660 seconds, ratings from 0 to 5, and the added dates are
        // one second apart, so song 3 is 3,000 ms after song 0.
        for (int i = 0; i < kSongs; ++i)
            out.push_back({phrase(rng, 3), phrase(rng, 2), phrase(rng, 2), i % 4 == 0 ? phrase(rng, 8) : QString(),
                           60.0 + rng.bounded(600.0), qint64(rng.bounded(6)),
                           QDateTime::fromMSecsSinceEpoch(1600000000000 + qint64(i) * 1000, Qt::UTC)});
        return out;
    }();
    return data;
}

QTemporaryDir &scratch()
{
    // Holds every database made here. As a static it is destroyed at normal process exit, and the
    // folder is removed with its files then.
    static QTemporaryDir dir;
    return dir;
}

std::shared_ptr<PersistentStoreCoordinator> openCoordinator(const QString &path)
{
    // Gives null when the store cannot be added. newContext passes a null coordinator on as a null
    // context, so callers of openStore have a single null check for both steps.
    auto coordinator = PersistentStoreCoordinator::create(model());
    if (!coordinator->addStore(path).ok())
        return nullptr;
    return coordinator;
}

std::shared_ptr<ManagedObjectContext> newContext(const std::shared_ptr<PersistentStoreCoordinator> &coordinator)
{
    return coordinator ? ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator)
                       : nullptr;
}

std::shared_ptr<ManagedObjectContext> openStore(const QString &path)
{
    return newContext(openCoordinator(path));
}

int prepare(sqlite3 *db, const QByteArray &sql, sqlite3_stmt **stmt)
{
    // Callers do not look at the result. When preparing fails SQLite sets the statement to null;
    // stepping a null statement returns an error code, not a row, and finalizing one does nothing,
    // so a failure shows up as no rows or a failed insert.
    return sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), stmt, nullptr);
}

// The statements the store creates an empty file with, in order.
const QStringList &storeSchema()
{
    // Lets the store create an empty file, then reads the statements back from SQLite's own
    // catalogue. The coordinator is only a temporary in the test below, so this function holds
    // none while it reads. Any failure leaves the list empty, which fillBare treats as an error.
    static const QStringList statements = [] {
        QStringList out;
        const QString path = scratch().filePath("schema.sqlite");
        if (!openCoordinator(path))
            return out;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *stmt = nullptr;
            // Indexes SQLite makes by itself have no SQL text, and names starting with sqlite_ are
            // reserved and cannot be created by hand, so both are left out. Row order is creation
            // order, which puts a table before the indexes that need it.
            prepare(db,
                    "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' ORDER BY rowid",
                    &stmt);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                out.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return out;
    }();
    return statements;
}

// The store's names for the bare side's SQL.
QByteArray table(const char *entity)
{
    return PersistentStoreCoordinator::tableName(QString::fromLatin1(entity)).toUtf8();
}

QByteArray column(const char *attribute)
{
    return PersistentStoreCoordinator::columnName(QString::fromLatin1(attribute)).toUtf8();
}

QByteArray songColumns()
{
    // This order is a contract with the numbered binds and reads. In the insert, title is
    // parameter 1 and added is 7; in the selects Z_PK takes column 0, so title is again 1 and
    // added 7. Reordering the list means changing all of those places.
    QByteArrayList names;
    for (const char *a : {"title", "artist", "album", "comment", "duration", "rating", "added"})
        names.append(column(a));
    return names.join(", ");
}

bool fillStore(const QString &path)
{
    auto context = openStore(path);
    if (!context)
        return false;
    bool written = true;
    // Once a call has failed the flag stays false, whatever succeeds later. The loop still runs to
    // its end, but the save is then skipped and the fill reports failure.
    auto check = [&written](const Status &s) { written = written && s.ok(); };
    for (const SongData &d : songs()) {
        auto song = context->insertNewObjectForEntityForName("Song");
        check(song->setValueForKey("title", d.title));
        check(song->setValueForKey("artist", d.artist));
        check(song->setValueForKey("album", d.album));
        // An invalid QVariant stands for no value, matching the NULL that bindText writes on the
        // bare side.
        check(song->setValueForKey("comment", d.comment.isNull() ? QVariant() : QVariant(d.comment)));
        check(song->setValueForKey("duration", d.duration));
        check(song->setValueForKey("rating", d.rating));
        check(song->setValueForKey("added", d.added));
        for (int m = 0; m < kMarksPerSong; ++m) {
            auto mark = context->insertNewObjectForEntityForName("Mark");
            // Spreads the marks evenly from the start of the song: a duration of 300 gives 0, 60,
            // 120, 180 and 240. The bare fill uses the same formula.
            check(mark->setValueForKey("position", d.duration * m / kMarksPerSong));
            check(mark->setValueForKey("name", QStringLiteral("Mark %1").arg(m + 1)));
            check(mark->setObjectForKey("song", song));
        }
    }
    // All songs and marks go out in this one save, the counterpart of the single transaction in
    // fillBare.
    return written && context->save().ok();
}

sqlite3 *openBare(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        return nullptr;
    // SQLite keeps the foreign key setting per connection, not in the file, so it has to be set on
    // every open.
    sqlite3_exec(db, "PRAGMA journal_mode = DELETE; PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    return db;
}

void bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    // Only a null string becomes NULL; an empty one is stored as empty text. columnText makes the
    // same distinction when reading.
    if (text.isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy at once. The UTF-8 buffer dies when this
    // function returns, before the statement is stepped.
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt *stmt, int index)
{
    if (sqlite3_column_type(stmt, index) == SQLITE_NULL)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, index)),
                             sqlite3_column_bytes(stmt, index));
}

bool fillBare(const QString &path)
{
    sqlite3 *db = openBare(path);
    if (!db)
        return false;
    // The schema must exist before the inserts are prepared, because SQLite resolves table and
    // column names at that point. The transaction opens only after the schema has run, and an
    // empty schema counts as failure.
    bool ok =
        !storeSchema().isEmpty() &&
        sqlite3_exec(db, storeSchema().join(";\n").toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *insertSong = nullptr, *insertMark = nullptr, *linkMark = nullptr;
    prepare(db, "INSERT INTO " + table("Song") + " (" + songColumns() + ") VALUES (?, ?, ?, ?, ?, ?, ?)", &insertSong);
    prepare(db, "INSERT INTO " + table("Mark") + " (" + column("position") + ", " + column("name") + ") VALUES (?, ?)",
            &insertMark);
    // The relationship's rows, in the table the store keeps for it.
    const QByteArray join = PersistentStoreCoordinator::joinTableName("Song", "marks").toUtf8();
    prepare(db, "INSERT INTO " + join + " (Z_OWNER, Z_TARGET, Z_ORDER) VALUES (?, ?, ?)", &linkMark);
    for (const SongData &d : songs()) {
        if (!ok)
            break;
        // A statement that has been stepped must be reset before it can be bound again. The reset
        // keeps the old bindings, so all seven are set for each song; otherwise a song without a
        // comment would inherit the previous one.
        sqlite3_reset(insertSong);
        bindText(insertSong, 1, d.title);
        bindText(insertSong, 2, d.artist);
        bindText(insertSong, 3, d.album);
        bindText(insertSong, 4, d.comment);
        sqlite3_bind_double(insertSong, 5, d.duration);
        sqlite3_bind_int64(insertSong, 6, d.rating);
        sqlite3_bind_int64(insertSong, 7, d.added.toMSecsSinceEpoch());
        ok = sqlite3_step(insertSong) == SQLITE_DONE;
        // Taken before the marks go in, since each later insert on this connection replaces the
        // last row id. The marks' own ids are read the same way, straight after each mark's insert
        // and before its link row.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        for (int m = 0; m < kMarksPerSong && ok; ++m) {
            sqlite3_reset(insertMark);
            sqlite3_bind_double(insertMark, 1, d.duration * m / kMarksPerSong);
            bindText(insertMark, 2, QStringLiteral("Mark %1").arg(m + 1));
            ok = sqlite3_step(insertMark) == SQLITE_DONE;
            sqlite3_reset(linkMark);
            sqlite3_bind_int64(linkMark, 1, id);
            sqlite3_bind_int64(linkMark, 2, sqlite3_last_insert_rowid(db));
            sqlite3_bind_int64(linkMark, 3, m);
            ok = ok && sqlite3_step(linkMark) == SQLITE_DONE;
        }
    }
    // The statements are finalized before the close because sqlite3_close refuses a connection
    // that still has open ones. After a failure no COMMIT is sent, and closing rolls the open
    // transaction back.
    sqlite3_finalize(insertSong);
    sqlite3_finalize(insertMark);
    sqlite3_finalize(linkMark);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Files filled once for the reading benchmarks.
const QString &storeFile()
{
    // The result is remembered either way: the path when the fill worked, an empty string when it
    // did not. Benchmarks ask for the file before they enter timed(), so filling it is not part of
    // a round.
    static const QString path = [] {
        const QString p = scratch().filePath("read.sqlite");
        return fillStore(p) ? p : QString();
    }();
    return path;
}

const QString &bareFile()
{
    static const QString path = [] {
        const QString p = scratch().filePath("read-bare.sqlite");
        return fillBare(p) ? p : QString();
    }();
    return path;
}

// Runs the body once per round and records its seconds both for the library and for main's own
// table. The body's local objects are destroyed before the clock is read again, so closing a
// context or connection made inside it counts. A body returning false ends the benchmark with an
// error.
template <class F> void timed(benchmark::State &state, const std::string &key, F &&body)
{
    std::vector<double> &rounds = seconds()[key];
    // The library may call a benchmark function several times while it works out how many rounds
    // fill the minimum time. Clearing here leaves only the last call's rounds in the table.
    rounds.clear();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!body(state)) {
            state.SkipWithError("failed");
            return;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        rounds.push_back(elapsed);
    }
}

// One song of kMarksOfOneSong marks, in a store and in a bare file.
bool fillMarkedSong(const QString &path)
{
    auto context = openStore(path);
    if (!context)
        return false;
    auto song = context->insertNewObjectForEntityForName("Song");
    bool written = song->setValueForKey("title", QStringLiteral("Marked")).ok();
    // Position equals creation order, 0 to 999, and the loop stops at the first value that cannot
    // be set.
    for (int m = 0; m < kMarksOfOneSong && written; ++m) {
        auto mark = context->insertNewObjectForEntityForName("Mark");
        written = mark->setValueForKey("position", double(m)).ok() &&
                  mark->setValueForKey("name", QStringLiteral("Mark %1").arg(m + 1)).ok() &&
                  mark->setObjectForKey("song", song).ok();
    }
    return written && context->save().ok();
}

const QString &markedSongFile()
{
    // Both marks benchmarks read this one file, written through the store; the bare side opens it
    // with plain SQLite.
    static const QString path = [] {
        const QString p = scratch().filePath("marked.sqlite");
        return fillMarkedSong(p) ? p : QString();
    }();
    return path;
}

// Shared by both insert benchmarks so that each round gets a file name not used before. A reused
// file would already hold songs, and on the bare side the schema's CREATE statements would fail.
int g_file = 0;

void BM_InsertStore(benchmark::State &state)
{
    timed(state, "store insert", [](benchmark::State &) {
        return fillStore(scratch().filePath(QStringLiteral("insert-%1.sqlite").arg(++g_file)));
    });
}

void BM_InsertBare(benchmark::State &state)
{
    timed(state, "bare insert", [](benchmark::State &) {
        return fillBare(scratch().filePath(QStringLiteral("insert-%1.sqlite").arg(++g_file)));
    });
}

void BM_ReopenFetchAllStore(benchmark::State &state)
{
    if (storeFile().isEmpty())
        return state.SkipWithError("no store");
    timed(state, "store fetch all", [](benchmark::State &st) {
        // Opening the file is inside the timed body here, as it is on the bare side, because
        // reopening is part of the work measured.
        auto context = openStore(storeFile());
        if (!context)
            return false;
        auto all = context->executeFetchRequest({"Song", {}, {}, 0});
        if (!all || all->size() != kSongs)
            return false;
        st.counters["songs"] = double(all->size());
        return true;
    });
}

void BM_ReopenFetchAllBare(benchmark::State &state)
{
    if (bareFile().isEmpty())
        return state.SkipWithError("no store");
    timed(state, "bare fetch all", [](benchmark::State &st) {
        sqlite3 *db = openBare(bareFile());
        sqlite3_stmt *stmt = nullptr;
        prepare(db, "SELECT Z_PK, " + songColumns() + " FROM " + table("Song") + " AS t", &stmt);
        std::vector<SongData> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            rows.push_back({columnText(stmt, 1), columnText(stmt, 2), columnText(stmt, 3), columnText(stmt, 4),
                            sqlite3_column_double(stmt, 5), sqlite3_column_int64(stmt, 6),
                            QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, 7), Qt::UTC)});
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        st.counters["songs"] = double(rows.size());
        return rows.size() == size_t(kSongs);
    });
}

void BM_FilterStore(benchmark::State &state)
{
    if (storeFile().isEmpty())
        return state.SkipWithError("no store");
    // The coordinator and the finished predicate are made outside the clock. A round then covers a
    // new context, the fetch and the release of both.
    auto coordinator = openCoordinator(storeFile());
    auto predicate = Predicate::predicateWithFormat(QString::fromLatin1(kFilter));
    if (!coordinator || !predicate)
        return state.SkipWithError("cannot open");
    const Predicate filter =
        predicate->predicateWithSubstitutionVariables({{QStringLiteral("FILTER"), QString::fromLatin1(kFilterWord)}});
    timed(state, "store filter", [&](benchmark::State &st) {
        // A context that has not seen the songs yet reads each from its row.
        auto found = newContext(coordinator)->executeFetchRequest({"Song", filter, {}, 0});
        if (!found)
            return false;
        st.counters["matches"] = double(found->size());
        return true;
    });
}

void BM_FilterBare(benchmark::State &state)
{
    if (bareFile().isEmpty())
        return state.SkipWithError("no store");
    sqlite3 *db = openBare(bareFile());
    // SQLite functions registered by a program belong to one connection, so pf_fold has to be
    // added to this one before any statement naming it is prepared.
    if (!registerPredicateSqlFunctions(db))
        return state.SkipWithError("no folding function");
    // Each field folded as the store folds it, a missing one never matching.
    QByteArrayList tests;
    // instr gives a position counted from 1, or 0 when the word is absent, so a word that opens
    // the title gives 1 and passes. All four tests name the same parameter ?1, so the word is
    // bound once.
    for (const char *field : {"title", "artist", "album", "comment"}) {
        const QByteArray c = "t." + column(field);
        tests.append("(" + c + " IS NOT NULL AND instr(pf_fold(" + c + ", " + QByteArray::number(int(kFolding)) +
                     "), ?1) > 0)");
    }
    const QByteArray sql =
        "SELECT t.Z_PK, " + songColumns() + " FROM " + table("Song") + " AS t WHERE " + tests.join(" OR ");
    timed(state, "bare filter", [&](benchmark::State &st) {
        sqlite3_stmt *stmt = nullptr;
        prepare(db, sql, &stmt);
        bindText(stmt, 1, predicate_values::folded(QString::fromLatin1(kFilterWord), kFolding));
        std::vector<SongData> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            rows.push_back({columnText(stmt, 1), columnText(stmt, 2), columnText(stmt, 3), columnText(stmt, 4),
                            sqlite3_column_double(stmt, 5), sqlite3_column_int64(stmt, 6),
                            QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, 7), Qt::UTC)});
        sqlite3_finalize(stmt);
        st.counters["matches"] = double(rows.size());
        return true;
    });
    sqlite3_close(db);
}

void BM_ChangeOneStore(benchmark::State &state)
{
    if (storeFile().isEmpty())
        return state.SkipWithError("no store");
    auto context = openStore(storeFile());
    // A missing context is turned into an error result, so one test below covers a failed open and
    // a failed fetch. The songs are fetched outside the clock, and a round is only the change and
    // its save.
    auto all = context ? context->executeFetchRequest({"Song", {}, {}, 0}) : Result<QList<ManagedObjectRef>>(Error{});
    if (!all || all->isEmpty())
        return state.SkipWithError("cannot open");
    qint64 n = 0;
    timed(state, "store change one", [&](benchmark::State &) {
        // Moves on to another song each round and cycles the rating through 0 to 5: round 7 sets
        // the song at index 7 to 1. After the last song the index wraps to 0.
        const bool changed = all->value(n % all->size())->setValueForKey("rating", n % 6).ok();
        ++n;
        return changed && context->save().ok();
    });
}

void BM_ChangeOneBare(benchmark::State &state)
{
    if (bareFile().isEmpty())
        return state.SkipWithError("no store");
    sqlite3 *db = openBare(bareFile());
    sqlite3_stmt *update = nullptr;
    prepare(db, "UPDATE " + table("Song") + " SET " + column("rating") + " = ? WHERE Z_PK = ?", &update);
    qint64 n = 0;
    timed(state, "bare change one", [&](benchmark::State &) {
        bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_reset(update);
        sqlite3_bind_int64(update, 1, n % 6);
        // Keys are counted from 1 while n starts at 0, so round 0 updates key 1, round 19,999
        // updates key 20,000 and the next one returns to key 1.
        sqlite3_bind_int64(update, 2, 1 + n % kSongs);
        ++n;
        ok = ok && sqlite3_step(update) == SQLITE_DONE;
        // COMMIT stands first in the expression so that it runs even when the update failed. With
        // the operands swapped, a failure would leave the transaction open.
        return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    });
    sqlite3_finalize(update);
    sqlite3_close(db);
}

struct Mark {
    double position;
    QString name;
};

// A song met afresh (a new context) and every mark's values read, by
// position as the program's readers of a song's marks read them.
void BM_FaultMarksStore(benchmark::State &state)
{
    if (markedSongFile().isEmpty())
        return state.SkipWithError("no store");
    auto coordinator = openCoordinator(markedSongFile());
    const auto byTitle = Predicate::predicateWithFormat(QStringLiteral("title == 'Marked'"));
    if (!coordinator || !byTitle)
        return state.SkipWithError("cannot open");
    // The indexes are looked up once, outside the clock, so the loop over 1,000 marks reads values
    // by index and not by name.
    const EntityDescription *markEntity = model()->entity(QStringLiteral("Mark"));
    const int markPosition = markEntity->attributeIndex(QStringLiteral("position"));
    const int markName = markEntity->attributeIndex(QStringLiteral("name"));
    timed(state, "store marks faulted", [&](benchmark::State &st) {
        auto context = newContext(coordinator);
        const auto song = context->executeFetchRequest({"Song", *byTitle, {}, 0});
        if (!song || song->size() != 1)
            return false;
        const QList<ManagedObjectRef> list = song->first()->objectsForKey(QStringLiteral("marks"));
        std::vector<Mark> marks;
        for (const auto &mark : list)
            marks.push_back({mark->attributeValueAtIndex(markPosition).toDouble(),
                             mark->attributeValueAtIndex(markName).toString()});
        st.counters["marks"] = double(marks.size());
        return marks.size() == size_t(kMarksOfOneSong);
    });
}

// What a plain program runs for the same on the same file: the song's row,
// then its marks through the relationship's table in their order.
void BM_FaultMarksBare(benchmark::State &state)
{
    if (markedSongFile().isEmpty())
        return state.SkipWithError("no store");
    sqlite3 *db = openBare(markedSongFile());
    const QByteArray join = PersistentStoreCoordinator::joinTableName("Song", "marks").toUtf8();
    const QByteArray songSql =
        "SELECT Z_PK, " + songColumns() + " FROM " + table("Song") + " WHERE " + column("title") + " = ?";
    // Starts from the link rows of one owner and joins each to its mark. Sorting by Z_ORDER gives
    // the relationship's order, which a read of the Mark table alone does not promise.
    const QByteArray marksSql = "SELECT m.Z_PK, m." + column("position") + ", m." + column("name") + " FROM " +
                                table("Mark") + " AS m JOIN " + join +
                                " AS j ON j.Z_TARGET = m.Z_PK WHERE j.Z_OWNER = ? ORDER BY j.Z_ORDER";
    timed(state, "bare marks faulted", [&](benchmark::State &st) {
        sqlite3_stmt *song = nullptr, *marks = nullptr;
        prepare(db, songSql, &song);
        bindText(song, 1, QStringLiteral("Marked"));
        if (sqlite3_step(song) != SQLITE_ROW) {
            sqlite3_finalize(song);
            return false;
        }
        const SongData data{columnText(song, 1),
                            columnText(song, 2),
                            columnText(song, 3),
                            columnText(song, 4),
                            sqlite3_column_double(song, 5),
                            sqlite3_column_int64(song, 6),
                            QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(song, 7), Qt::UTC)};
        prepare(db, marksSql, &marks);
        // The key is read from the song statement's current row, so that statement must not be
        // stepped, reset or finalized before this line.
        sqlite3_bind_int64(marks, 1, sqlite3_column_int64(song, 0));
        std::vector<Mark> rows;
        while (sqlite3_step(marks) == SQLITE_ROW)
            rows.push_back({sqlite3_column_double(marks, 1), columnText(marks, 2)});
        sqlite3_finalize(song);
        sqlite3_finalize(marks);
        st.counters["marks"] = double(rows.size());
        return !data.title.isEmpty() && rows.size() == size_t(kMarksOfOneSong);
    });
    sqlite3_close(db);
}

// Every round of an insert fills a whole new file, so the count is fixed at 3. The other works
// repeat until about one second of measured time has built up. UseManualTime makes the library
// report the seconds that timed() passes to it.
BENCHMARK(BM_InsertStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertBare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReopenFetchAllStore)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReopenFetchAllBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FilterStore)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FilterBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChangeOneStore)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChangeOneBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FaultMarksStore)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FaultMarksBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    // The heap the program runs with (its main does the same).
    pf::restartWithHugePageHeap(argv);
    // Initialize removes the options it knows from argv, so whatever is left afterwards is unknown
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only the faulted marks have a goal of their own; the rest are printed
    // for comparison between runs.
    const std::pair<const char *, const char *> works[] = {{"insert", "none"},
                                                           {"fetch all", "none"},
                                                           {"filter", "none"},
                                                           {"change one", "none"},
                                                           {"marks faulted", "<= 3"}};
    // Takes the list by value, so sorting leaves the recorded order alone. The median is the
    // element at size / 2: the second of 3 rounds, the third of 4. The list must not be empty,
    // which the loop below checks first. Seconds become milliseconds here.
    const auto minMedian = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::pair{v.front() * 1000, v[v.size() / 2] * 1000};
    };
    double load[3] = {-1, -1, -1};
    (void)getloadavg(load, 3); // unreadable: -1 is printed
    std::printf("load average %.2f %.2f %.2f; min / median of the rounds in ms\n", load[0], load[1], load[2]);
    for (const auto &[work, goal] : works) {
        const auto store = seconds().find(std::string("store ") + work);
        const auto bare = seconds().find(std::string("bare ") + work);
        // A side has no rounds when a command-line filter left it out or its first round failed.
        // Such a work is passed over, as a ratio needs both sides.
        if (store == seconds().end() || bare == seconds().end() || store->second.empty() || bare->second.empty())
            continue;
        const auto [storeMin, storeMedian] = minMedian(store->second);
        const auto [bareMin, bareMedian] = minMedian(bare->second);
        // The ratio is the store's median over the bare one, so 30 ms against 12 ms prints 2.50
        // and higher means a slower store. The goal is only printed beside it and does not affect
        // the exit code.
        std::printf("%-14s store %9.2f / %9.2f, bare SQLite %9.2f / %9.2f, ratio %.2f (goal %s), %zu/%zu rounds\n",
                    work, storeMin, storeMedian, bareMin, bareMedian, storeMedian / bareMedian, goal,
                    store->second.size(), bare->second.size());
    }
    return 0;
}
