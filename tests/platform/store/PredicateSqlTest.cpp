// The SQL form of a predicate must select exactly the rows the predicate
// accepts in memory. Each case runs both ways over the same rows.
#include "PredicateSql.h"
#include "LongPredicateText.h"
#include "Object.h"

#include <QSet>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace pf;

namespace {

// Stands for a row of another table. In memory a config is compared by identity, in SQL by rowId,
// and the two agree only as long as there is one object for each id. It adds no key table, so
// rowId cannot be read through a key path.
class ConfigRow : public Object {
public:
    explicit ConfigRow(qint64 id) : rowId(id) {}
    qint64 rowId;
};

// Holds the same data twice, as a SQLite table and as a list of maps. Both ways of running a
// predicate end in a set of row ids, which is what the tests compare. Ids run from 1 without gaps,
// so the map for an id is rows[id - 1].
struct Fixture {
    // Owned by the fixture and closed in its destructor, so helpers take a Fixture by reference; a
    // copy would close the same connection twice.
    sqlite3 *db = nullptr;
    QVariantList rows; // the same rows as maps, as the program would see them
    // Position and rowId must stay in step: a config number of 1 or 2 in the data picks element
    // number - 1 here and is also what the table stores.
    QList<std::shared_ptr<ConfigRow>> configs{std::make_shared<ConfigRow>(1), std::make_shared<ConfigRow>(2)};

    Fixture()
    {
        sqlite3_open(":memory:", &db);
        // Has to happen on this connection before any translated clause is prepared, because
        // SQLite rejects a statement that calls a function it does not know.
        EXPECT_TRUE(registerPredicateSqlFunctions(db));
        // The INSERT below names no columns, so its values depend on this order. art is NULL in
        // every row.
        exec("CREATE TABLE songs (id INTEGER PRIMARY KEY, title TEXT, artist TEXT, bpm REAL, mildType INTEGER,"
             " flag INTEGER, mediaType INTEGER, config INTEGER, art BLOB)");
        struct R {
            QVariant title, artist, bpm, mildType, flag, mediaType;
            // 1 or 2 for an entry of configs, 0 for none.
            int config;
        };
        // The values are picked to catch differences between the two sides: accents against plain
        // letters, missing values in several columns, an empty text next to a missing one,
        // wildcard characters and quotes as ordinary text, and a character outside the basic
        // plane.
        const R data[] = {
            {QStringLiteral("Crème Brûlée"), QStringLiteral("Ägnes"), 120.5, 2, true, 0x801, 1},
            {QStringLiteral("creme brulee"), QStringLiteral("agnes"), 90, 2, false, 0x1, 2},
            {QStringLiteral("Cachesimport-12"), QVariant(), QVariant(), 1, QVariant(), 0x800, 0},
            {QVariant(), QStringLiteral("Unknown"), 60.0, QVariant(), true, 0x200, 1},
            {QStringLiteral("[Live] 100% *"), QStringLiteral("Band"), 200, 3, false, QVariant(), 0},
            {QStringLiteral(""), QStringLiteral("x' OR 1=1 --"), -1, 2, true, 0x100, 2},
            {QStringLiteral("Étude \U0001F3B5"), QStringLiteral("ÉTUDE"), 75.25, 4, false, 0xFF00, 0},
        };
        qint64 id = 0;
        for (const R &r : data) {
            // Counting up before use makes the first id 1, which inSql relies on when it looks up
            // rows[id - 1].
            ++id;
            QVariantMap m{{QStringLiteral("id"), id}};
            // A missing value is left out of the map, so memory reads nil exactly where the table
            // holds NULL.
            auto put = [&](const char *k, const QVariant &v) {
                if (v.isValid())
                    m.insert(QString::fromLatin1(k), v);
            };
            put("title", r.title);
            put("artist", r.artist);
            put("bpm", r.bpm);
            put("mildType", r.mildType);
            put("flag", r.flag);
            put("mediaType", r.mediaType);
            // The map gets the object itself while the table gets its number; resolve's encoder is
            // what joins the two.
            if (r.config)
                m.insert(QStringLiteral("config"), toVariant(configs[r.config - 1]));
            rows.append(m);
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO songs VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL)", -1, &st, nullptr);
            // Booleans are stored as 1 and 0. A missing flag needs its own branch, since toBool()
            // on an invalid value gives false and would store 0 where NULL belongs.
            bindSqlValues(st, {id, r.title, r.artist, r.bpm, r.mildType,
                               r.flag.isValid() ? QVariant(r.flag.toBool() ? 1 : 0) : QVariant(), r.mediaType,
                               r.config ? QVariant(r.config) : QVariant()});
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_finalize(st);
        }
    }
    ~Fixture() { sqlite3_close(db); }

    // ASSERT_EQ returns from the function it stands in, so a failing statement ends exec but not
    // the constructor that called it. The failure is still recorded for the test.
    void exec(const char *sql)
    {
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }

    // Tells the translator which keys are columns. Returning nullopt, as for notes or
    // config.rowId, keeps the comparison that uses the key in memory.
    static std::optional<SqlColumn> resolve(const QString &key)
    {
        // Turns an object into the number its column stores: a ConfigRow gives its rowId, a whole
        // row, as met with SELF, gives its id. For other values there is no key to compare with.
        auto keyOf = [](const QVariant &v) -> std::optional<QVariant> {
            if (auto c = objectFromVariant<ConfigRow>(v))
                return QVariant(c->rowId);
            if (v.typeId() == QMetaType::QVariantMap)
                return v.toMap().value(QStringLiteral("id"));
            return std::nullopt;
        };
        using T = SqlColumn::Type;
        static const QHash<QString, T> types{
            {"title", T::Text},       {"artist", T::Text},    {"bpm", T::Real},
            {"mildType", T::Integer}, {"flag", T::Boolean},   {"mediaType", T::Integer},
            {"config", T::ObjectKey}, {"SELF", T::ObjectKey}, {"art", T::Blob}};
        auto it = types.find(key);
        if (it == types.end())
            return std::nullopt;
        SqlColumn c;
        // SELF is no column of the table, so it becomes the primary key. Other keys keep their
        // name inside double quotes, for example "bpm".
        c.sql = key == QLatin1String("SELF") ? QStringLiteral("\"id\"") : QLatin1Char('"') + key + QLatin1Char('"');
        c.type = *it;
        if (c.type == T::ObjectKey)
            c.encode = keyOf;
        return c;
    }

    // Gives the reference result: the ids of the maps the predicate accepts without any SQL.
    QSet<qint64> inMemory(const Predicate &p) const
    {
        QSet<qint64> ids;
        for (const QVariant &r : rows) {
            if (p.evaluateWithObject(r))
                ids.insert(r.toMap().value(QStringLiteral("id")).toLongLong());
        }
        return ids;
    }

    // Runs a translation the way a caller has to: select with the clause, bind the values in
    // order, then pass each row through the residual. An empty clause selects the whole table and
    // leaves the choice to the residual.
    QSet<qint64> inSql(const SqlTranslation &t) const
    {
        QSet<qint64> ids;
        const QString sql =
            QStringLiteral("SELECT id, title, artist, bpm, mildType, flag, mediaType, config FROM songs") +
            (t.whereClause.isEmpty() ? QString() : QStringLiteral(" WHERE ") + t.whereClause);
        sqlite3_stmt *st = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        // A clause SQLite cannot parse is a test failure of its own. The empty set returned then
        // usually makes the comparison fail as well, and there is no statement to finalize.
        if (sqlite3_prepare_v2(db, utf8.constData(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(db);
            return ids;
        }
        // SQLite treats a parameter without a value as NULL, so a count that is off would change
        // the rows silently. Checking it here names the cause.
        EXPECT_EQ(sqlite3_bind_parameter_count(st), t.bindings.size()) << sql.toStdString();
        EXPECT_EQ(bindSqlValues(st, t.bindings), SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const qint64 id = sqlite3_column_int64(st, 0);
            // The residual runs in memory on the rows SQL selected.
            if (!t.residual.isNull() && !t.residual.evaluateWithObject(rows[id - 1]))
                continue;
            ids.insert(id);
        }
        // An open statement would keep sqlite3_close from closing the connection, so it is
        // finalized before returning.
        sqlite3_finalize(st);
        return ids;
    }
};

struct SqlCase {
    const char *format;
    // The text "config1" stands for the fixture's first ConfigRow and is replaced in checkCase.
    QVariantList args;
    bool complete; // translates without a residual
};

// Parses the format, translates it, checks whether a residual was expected, and compares the ids
// both ways. Since inSql applies the residual, the comparison holds for partly translated
// predicates too.
void checkCase(const Fixture &f, const SqlCase &c)
{
    QVariantList args = c.args;
    // It must be the very object stored in the rows. A new ConfigRow(1) would give the same SQL
    // key but match nothing in memory, where identity counts.
    for (QVariant &a : args) {
        if (a.toString() == QLatin1String("config1"))
            a = toVariant(f.configs[0]);
    }
    auto p = Predicate::predicateWithFormat(QString::fromUtf8(c.format), args);
    ASSERT_TRUE(p.ok()) << p.error().description().toStdString();
    const SqlTranslation t = translatePredicateToSql(*p, &Fixture::resolve);
    EXPECT_EQ(t.isComplete(), c.complete)
        << t.whereClause.toStdString() << " / residual " << t.residual.predicateFormat().toStdString();
    EXPECT_EQ(f.inSql(t), f.inMemory(*p)) << t.whereClause.toStdString();
    // Values never reach the SQL text.
    for (const QVariant &b : t.bindings) {
        // Texts of one character are skipped because they can occur in the clause by chance, as
        // 'e' does in the column name title.
        if (b.typeId() == QMetaType::QString && b.toString().size() > 1) {
            EXPECT_FALSE(t.whereClause.contains(b.toString())) << t.whereClause.toStdString();
        }
    }
    // Setting the variable to anything prints each clause with its row count, which helps when a
    // case fails.
    if (qEnvironmentVariableIsSet("PF_SHOW_SQL"))
        std::cerr << c.format << "\n  " << t.whereClause.toStdString() << "\n  " << f.inSql(t).size() << " rows\n";
}

TEST(PredicateSql, SelectsTheRowsMemorySelects)
{
    const Fixture f;
    // Many cases come in pairs with NOT or !=, because rows with missing values are where SQL's
    // NULL logic and memory most easily part. As an example of the bit tests, mediaType & 2049
    // leaves 0x801, 0x1, 0x800 and 0x800 for rows 1, 2, 3 and 7, but 0 for rows 4 and 6; row 5 has
    // no mediaType at all.
    const SqlCase cases[] = {
        SqlCase{"title == 'Crème Brûlée'", {}, true}, SqlCase{"title != 'Crème Brûlée'", {}, true},
        SqlCase{"title ==[c] 'CRÈME BRÛLÉE'", {}, true}, SqlCase{"title ==[cd] 'creme brulee'", {}, true},
        SqlCase{"title !=[cd] 'creme brulee'", {}, true}, SqlCase{"title == nil", {}, true},
        SqlCase{"title != nil", {}, true}, SqlCase{"title == ''", {}, true}, SqlCase{"title < 'D'", {}, true},
        SqlCase{"title >=[c] 'c'", {}, true}, SqlCase{"NOT (title < 'D')", {}, true},
        SqlCase{"title contains 'rè'", {}, true}, SqlCase{"title contains[cd] 'RE'", {}, true},
        SqlCase{"NOT title contains[cd] 'RE'", {}, true}, SqlCase{"title contains ''", {}, true},
        SqlCase{"title beginswith 'C'", {}, true}, SqlCase{"title beginswith[c] 'c'", {}, true},
        SqlCase{"title endswith 'lée'", {}, true}, SqlCase{"title endswith[d] 'lee'", {}, true},
        SqlCase{"title endswith '\U0001F3B5'", {}, true}, SqlCase{"title like 'Cachesimport*'", {}, true},
        SqlCase{"title like[c] 'c?eme*'", {}, true}, SqlCase{"title like '[Live]*'", {}, true},
        SqlCase{"title like '*%%*'", {}, true}, SqlCase{"title like ''", {}, true},
        SqlCase{"NOT (title like '*e')", {}, true}, SqlCase{"title IN {'creme brulee', nil}", {}, true},
        SqlCase{"title IN[cd] %@", {QStringList{QStringLiteral("CREME BRULEE"), QStringLiteral("band")}}, true},
        SqlCase{"NOT (title IN {'x', nil})", {}, true}, SqlCase{"title IN {}", {}, true},
        SqlCase{"title IN 'the creme brulee recipe'", {}, true},
        SqlCase{"title IN[cd] 'THE CREME BRULEE RECIPE'", {}, true},
        SqlCase{"NOT (title IN[c] 'creme brulee')", {}, true}, SqlCase{"title IN ''", {}, true},
        SqlCase{"title IN %@", {QStringLiteral("x' OR 1=1 -- [Live] 100% *")}, true},
        SqlCase{"'rè' IN title", {}, true}, SqlCase{"'RE' IN[cd] title", {}, true},
        SqlCase{"NOT ('e' IN title)", {}, true}, SqlCase{"bpm IN '90'", {}, true},
        SqlCase{"(mediaType & 2049) IN '2049'", {}, true}, SqlCase{"bpm => 90 AND mildType =< 2", {}, true},
        SqlCase{"bpm > 100", {}, true}, SqlCase{"bpm <= 90", {}, true}, SqlCase{"NOT (bpm <= 90)", {}, true},
        SqlCase{"bpm == 90", {}, true}, SqlCase{"bpm < nil", {}, true}, SqlCase{"bpm == 'x'", {}, true},
        SqlCase{"bpm != 'x'", {}, true}, SqlCase{"100 < bpm", {}, true}, SqlCase{"mildType == 2", {}, true},
        SqlCase{"mildType == 2.0", {}, true}, SqlCase{"mildType IN {1, 3, 'x'}", {}, true},
        SqlCase{"flag == YES", {}, true}, SqlCase{"flag == 0", {}, true}, SqlCase{"flag != TRUE", {}, true},
        SqlCase{"(mediaType & 2049) > 0", {}, true}, SqlCase{"NOT ((mediaType & 65280) > 0)", {}, true},
        SqlCase{"config == %@", {QStringLiteral("config1")}, true},
        SqlCase{"config != %@", {QStringLiteral("config1")}, true}, SqlCase{"config == nil", {}, true},
        SqlCase{"artist == %@", {QStringLiteral("x' OR 1=1 --")}, true},
        SqlCase{"artist == \"x' OR 1=1 --\" OR artist == 'Band'", {}, true}, SqlCase{"TRUEPREDICATE", {}, true},
        SqlCase{"FALSEPREDICATE OR title == 'Band'", {}, true}, SqlCase{"1 == 1 AND 2 > 3", {}, true},
        SqlCase{"(title contains[cd] 'e' OR artist contains[cd] 'e') AND NOT (bpm < 80 OR mildType == nil)", {}, true},
        SqlCase{"title == 5", {}, true},
        // What stays in memory: unknown keys, key paths on objects, open variables,
        // comparisons of two columns.
        SqlCase{"notes contains 'x'", {}, false}, SqlCase{"config.rowId == 1", {}, false},
        SqlCase{"title == artist", {}, false}, SqlCase{"title == $T", {}, false},
        SqlCase{"bpm > 50 AND notes == nil", {}, false}, SqlCase{"bpm > 50 OR notes == nil", {}, false},
        SqlCase{"mildType == 18446744073709551615", {}, false}};
    for (const SqlCase &c : cases) {
        SCOPED_TRACE(c.format);
        // An ASSERT inside checkCase leaves only that call, so one format that does not parse does
        // not hide the cases after it.
        checkCase(f, c);
    }
}

// Long and deep predicates either become SQL that SQLite takes, or stay in
// memory; either way the rows are those memory selects.
TEST(PredicateSql, LongAndDeepPredicatesStayWithinWhatSqliteTakes)
{
    const Fixture f;
    // Fixes the size argument for all shapes, so they differ only in head, repeated step and tail.
    auto repeated = [](const QString &head, const QString &step, const QString &tail) {
        return longPredicateText(100 * 1024, head, step, tail);
    };
    struct Long {
        const char *shape;
        QString text;
        bool complete;
    };
    // The ends of the texts matter for the result. In the OR chain row 5 matches the repeated
    // step, but rows 4, 6 and 7 match only through the closing bpm < 80, so a lost tail would
    // show. In the second chain the masks keep 0x800 for rows 1 and 3, while row 7 gives 0xF00 and
    // drops out. The key path is no column for resolve, so it is expected to be incomplete.
    const Long cases[] = {
        {"& chain", repeated(QStringLiteral("(mediaType"), QStringLiteral(" & 0xFFFF"), QStringLiteral(") > 0")), true},
        {"& chain on the right", repeated(QStringLiteral("0x800 == mediaType"), QStringLiteral("&0xF00"), QString()),
         true},
        {"OR chain",
         repeated(QStringLiteral("mildType == 9"), QStringLiteral(" OR mildType == 3"), QStringLiteral(" OR bpm < 80")),
         true},
        {"AND chain", repeated(QStringLiteral("title != nil"), QStringLiteral(" AND bpm > 0"), QString()), true},
        {"AND of OR groups",
         repeated(QStringLiteral("bpm > 0"), QStringLiteral(" AND (title contains[cd] 'e' OR mildType == 2)"),
                  QString()),
         true},
        {"OR of AND groups",
         repeated(QStringLiteral("bpm < 0"), QStringLiteral(" OR (title contains 'x' AND NOT mildType == 2)"),
                  QStringLiteral(" OR flag == 1")),
         true},
        {"key path", repeated(QStringLiteral("config"), QStringLiteral(".config"), QStringLiteral(" == nil")), false},
    };
    for (const Long &c : cases) {
        SCOPED_TRACE(c.shape);
        // SqlCase only borrows the characters. The temporary from toUtf8() lives until the end of
        // this full expression, which covers the call; keeping the SqlCase in a variable would
        // leave a dangling pointer.
        checkCase(f, SqlCase{c.text.toUtf8().constData(), {}, c.complete});
    }

    // Nested parentheses, deeper and deeper: at some depth the clause stays
    // in memory, but SQLite never sees what its parser cannot take.
    QString nested = QStringLiteral("mildType == 2");
    // Each round wraps the text of the round before. Depth 1 gives NOT (title contains[cd] 'x' OR
    // (mildType == 2)), and depth 2 puts bpm > 0 AND (...) around that. Changing operators from
    // level to level keeps the nesting from being one flat chain.
    for (int depth = 1; depth <= 60; ++depth) {
        nested =
            (depth % 2 ? QStringLiteral("NOT (title contains[cd] 'x' OR (%1))") : QStringLiteral("bpm > 0 AND (%1)"))
                .arg(nested);
        SCOPED_TRACE(depth);
        auto p = Predicate::predicateWithFormat(nested);
        EXPECT_TRUE(p.ok());
        // The next round can still go on, since nested has already been extended.
        if (!p.ok())
            continue;
        const SqlTranslation t = translatePredicateToSql(*p, &Fixture::resolve);
        // Shallow nesting has to translate in full, so moving everything to memory would not pass.
        // Beyond depth 4 either outcome is accepted as long as the rows agree.
        if (depth <= 4) {
            EXPECT_TRUE(t.isComplete()) << t.residual.predicateFormat().toStdString();
        }
        // inSql also reports a clause that SQLite refuses to prepare, so this line checks the
        // depth limit as well as the rows.
        EXPECT_EQ(f.inSql(t), f.inMemory(*p)) << t.whereClause.toStdString();
    }
}

// SQLite takes a limited number of bound values: lists past it stay in memory.
TEST(PredicateSql, BoundValuesStayWithinWhatSqliteTakes)
{
    const Fixture f;
    QVariantList titles, more;
    // Each list stays below SQLite's limit by itself, and only the two together go past it. This
    // checks that values are counted over the whole predicate and not for each list.
    for (int i = 0; i < 20000; ++i) {
        titles.append(QStringLiteral("title %1").arg(i));
        more.append(QStringLiteral("other %1").arg(i));
    }
    // The one title the lists share. It belongs to row 1, whose bpm of 120.5 also passes the last
    // condition.
    titles.append(QStringLiteral("Crème Brûlée"));
    more.append(QStringLiteral("Crème Brûlée"));
    auto p = Predicate::predicateWithFormat(QStringLiteral("title IN %@ AND title IN %@ AND bpm > 0"), {titles, more});
    ASSERT_TRUE(p.ok());
    const SqlTranslation t = translatePredicateToSql(*p, &Fixture::resolve);
    // 32766 is the default number of parameters SQLite accepts. Two lists of 20001 values plus the
    // bound for bpm would take 40003 with one parameter each, so not everything can go into the
    // clause.
    EXPECT_LE(t.bindings.size(), 32766);
    EXPECT_FALSE(t.isComplete());
    EXPECT_EQ(f.inSql(t), f.inMemory(*p));
    // Makes sure the comparison above was not between two empty sets.
    EXPECT_EQ(f.inMemory(*p).size(), 1);
}

TEST(PredicateSql, AndIsSplitBetweenSqlAndMemory)
{
    auto p = Predicate::predicateWithFormat(
        QStringLiteral("configData != nil AND (notes contains[cd] $FILTER) AND bpm > %@"), {60});
    ASSERT_TRUE(p.ok());
    // Knows two of the three keys. notes is unknown, so the middle condition cannot go to SQL. The
    // encoder for configData can be left empty because a test against nil has no object to encode.
    auto resolver = [](const QString &key) -> std::optional<SqlColumn> {
        if (key == QLatin1String("bpm"))
            return SqlColumn{QStringLiteral("t.bpm"), SqlColumn::Type::Real, {}};
        if (key == QLatin1String("configData"))
            return SqlColumn{QStringLiteral("t.configData"), SqlColumn::Type::ObjectKey, {}};
        return std::nullopt;
    };
    const SqlTranslation t = translatePredicateToSql(*p, resolver);
    // The column text is used exactly as the resolver gave it. The IS NOT NULL part turns a
    // missing bpm into false instead of NULL; NOT around it then gives true, where NOT NULL would
    // stay NULL and lose the row.
    EXPECT_EQ(t.whereClause, QStringLiteral("t.configData IS NOT NULL AND (t.bpm IS NOT NULL AND t.bpm > ?)"));
    // The argument was passed as an int and is bound as a 64-bit integer; the open $FILTER adds no
    // binding.
    EXPECT_EQ(t.bindings, QVariantList{QVariant::fromValue<qint64>(60)});
    // Only the condition that could not be translated is left, with its variable still open for
    // the caller to supply at evaluation.
    EXPECT_EQ(t.residual.predicateFormat(), QStringLiteral("notes CONTAINS[cd] $FILTER"));

    // Without a SQL part there is no clause, and the whole predicate stays.
    const SqlTranslation none = translatePredicateToSql(*p, [](const QString &) { return std::nullopt; });
    EXPECT_TRUE(none.whereClause.isEmpty());
    EXPECT_EQ(none.residual, *p);
    // A default predicate leaves nothing to do in memory, so it counts as complete.
    EXPECT_TRUE(translatePredicateToSql(Predicate(), resolver).isComplete());
}

TEST(PredicateSql, UnsavedObjectsStayInMemory)
{
    auto p =
        Predicate::predicateWithFormat(QStringLiteral("config == %@"), {toVariant(std::make_shared<ConfigRow>(9))});
    ASSERT_TRUE(p.ok());
    auto resolver = [](const QString &) -> std::optional<SqlColumn> {
        // The column is known, but the encoder has no key for the object. There is then no value
        // to bind, and the comparison must stay in memory, where identity still works.
        return SqlColumn{QStringLiteral("config"), SqlColumn::Type::ObjectKey,
                         [](const QVariant &) -> std::optional<QVariant> { return std::nullopt; }};
    };
    EXPECT_FALSE(translatePredicateToSql(*p, resolver).isComplete());
}

} // namespace

// SQL folds stored texts straight from UTF-8 where it can; whatever way a
// text takes, it must fold as the in-memory side folds it.
TEST(PredicateSql, FoldingOnUtf8MatchesFoldingOnText)
{
    using predicate_values::folded;
    using predicate_values::foldUtf8Into;
    // Mixes plain ASCII, accented Latin, letters with special case rules, other scripts, control
    // characters and broken UTF-8. The entry with a zero byte passes its length of 10, since a
    // QByteArray made from the bare literal would end at the zero.
    const QList<QByteArray> texts = {
        "",
        "Nocturne in E",
        "CRÈME Brûlée",
        "Ærø Øresund",
        "ǅemal ǈubljana",
        "Straße",
        "İstanbul",
        "Étude \xF0\x9F\x8E\xB5",
        "\xE3\x81\x82 Japanese",
        "tab\tand\nnewline",
        QByteArray("nul\0inside", 10),
        "\xC0\x81 overlong",
        "cut \xC3",
        "\xFF bad",
    };
    const ComparisonOptions options[] = {CaseInsensitive, DiacriticInsensitive, CaseInsensitive | DiacriticInsensitive,
                                         NoComparisonOptions};
    for (const QByteArray &text : texts) {
        for (const ComparisonOptions o : options) {
            SCOPED_TRACE(text.toStdString() + " / " + std::to_string(int(o)));
            QByteArray fast;
            // False means the direct way does not handle this text, so there is no result to
            // compare. When it returns true, the bytes must equal those of decoding, folding and
            // encoding again.
            if (foldUtf8Into(text.constData(), text.size(), o, fast)) {
                EXPECT_EQ(fast, folded(QString::fromUtf8(text), o).toUtf8());
            }
        }
    }
    QByteArray out;
    // The length counts bytes: È takes two in UTF-8, so "CRÈME" is 6 bytes long and folds to the 5
    // bytes of "creme".
    EXPECT_TRUE(foldUtf8Into("CRÈME", qsizetype(qstrlen("CRÈME")), CaseInsensitive | DiacriticInsensitive, out));
    EXPECT_EQ(out, QByteArray("creme"));
    EXPECT_FALSE(foldUtf8Into("\xE3\x81\x82", 3, CaseInsensitive, out)) << "beyond the letters the table holds";
    // The length 5 takes in the lone lead byte after "cut ", so the text ends in the middle of a
    // character.
    EXPECT_FALSE(foldUtf8Into("cut \xC3", 5, CaseInsensitive, out)) << "bad UTF-8 takes the long way";
}

// A folded CONTAINS runs in SQL as one call that folds and searches; over
// texts in several scripts, with accents composed and decomposed, letters
// whose case changes their length and non-text values, it must select the
// rows memory selects and those the fold-then-instr form selected before.
TEST(PredicateSql, FoldedContainsSelectsAsMemoryAndInstrDo)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_TRUE(registerPredicateSqlFunctions(db));
    // title has no declared type, so SQLite leaves 2025 a number. In a TEXT column it would be
    // converted to text, and the last row would lose its purpose.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, title)", nullptr, nullptr, nullptr), SQLITE_OK);
    const QVariantList titles = {
        QStringLiteral("Crème Brûlée"),
        QStringLiteral("Cre\u0300me decomposed"),
        QStringLiteral("STRASSE"),
        QStringLiteral("Straße"),
        QStringLiteral("İstanbul"),
        QStringLiteral("Ærø Øresund"),
        QStringLiteral("Ωμέγα Σίσυφος"),
        QStringLiteral("Чайковский ЁЛКА"),
        QStringLiteral("\u3042\u3044\u3046 Japanese"),
        QStringLiteral("Étude \U0001F3B5 no. 5"),
        QStringLiteral(""),
        QVariant(),
        QVariant::fromValue<qint64>(2025), // a number in a text column
    };
    QVariantList rows;
    // Ids start at 0 here and equal the index in titles, so the number is the row with id
    // titles.size() - 1, which is 12.
    for (qsizetype i = 0; i < titles.size(); ++i) {
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &st, nullptr), SQLITE_OK);
        EXPECT_EQ(bindSqlValues(st, {QVariant::fromValue<qint64>(i), titles[i]}), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        QVariantMap row{{QStringLiteral("id"), i}};
        // A missing title is left out of the map, matching the NULL in the table.
        if (titles[i].isValid())
            row.insert(QStringLiteral("title"), titles[i]);
        rows.append(row);
    }
    const auto resolve = [](const QString &key) -> std::optional<SqlColumn> {
        if (key != QLatin1String("title"))
            return std::nullopt;
        return SqlColumn{QStringLiteral("title"), SqlColumn::Type::Text, {}};
    };
    // Runs a condition over t and returns the ids it selects. Both the translated clause and the
    // older form go through it, so they meet the same rows and the same registered functions.
    const auto selected = [&](const QString &sql, const QVariantList &bindings) {
        QSet<qint64> ids;
        sqlite3_stmt *st = nullptr;
        const QByteArray text = (QStringLiteral("SELECT id FROM t WHERE ") + sql).toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << text.toStdString() << ": " << sqlite3_errmsg(db);
            return ids;
        }
        EXPECT_EQ(bindSqlValues(st, bindings), SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW)
            ids.insert(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        return ids;
    };
    // Plain contains is left out, because only a folding comparison is expected to use
    // pf_contains.
    const char *const modifiers[] = {"[c]", "[d]", "[cd]"};
    const QStringList patterns = {
        QStringLiteral("creme"),   QStringLiteral("CRÈME"),  QStringLiteral("e\u0300me"),  QStringLiteral("brulee"),
        QStringLiteral("strasse"), QStringLiteral("ß"),      QStringLiteral("istanbul"),   QStringLiteral("ærø"),
        QStringLiteral("ØRESUND"), QStringLiteral("ΜΕΓΑ"),   QStringLiteral("σισυφος"),    QStringLiteral("ёлка"),
        QStringLiteral("елка"),    QStringLiteral("\u3044"), QStringLiteral("\U0001F3B5"), QStringLiteral("no. 5"),
        QStringLiteral("2025"),    QStringLiteral(" "),      QStringLiteral("zzz")};
    for (const char *modifier : modifiers) {
        for (const QString &pattern : patterns) {
            SCOPED_TRACE(std::string(modifier) + " " + pattern.toStdString());
            const auto p = Predicate::predicateWithFormat(
                QStringLiteral("title contains%1 %@").arg(QLatin1String(modifier)), {pattern});
            ASSERT_TRUE(p.ok());
            const SqlTranslation t = translatePredicateToSql(*p, resolve);
            ASSERT_TRUE(t.isComplete());
            // Without this check the row comparisons could pass with some other translation, and
            // the combined call would go untested.
            EXPECT_TRUE(t.whereClause.contains(QLatin1String("pf_contains"))) << t.whereClause.toStdString();
            QSet<qint64> inMemory;
            for (const QVariant &row : rows)
                if (p->evaluateWithObject(row))
                    inMemory.insert(row.toMap().value(QStringLiteral("id")).toLongLong());
            const QSet<qint64> inSql = selected(t.whereClause, t.bindings);
            // A bool times a flag gives the flag or 0, so "[cd]" sets both options and "[d]" only
            // the second. The number also goes into the SQL as the second argument of pf_fold.
            const int options = QByteArray(modifier).contains('c') * int(CaseInsensitive) |
                                QByteArray(modifier).contains('d') * int(DiacriticInsensitive);
            // instr compares exactly, so the pattern has to be folded with the same options as the
            // title before it is bound.
            const QString folded = predicate_values::folded(pattern, ComparisonOptions(options));
            EXPECT_EQ(inSql,
                      selected(QStringLiteral("title IS NOT NULL AND instr(pf_fold(title, %1), ?) > 0").arg(options),
                               {folded}));
            // A number in a text column is searched as its text in SQL, as
            // instr always did; memory holds it as a number, which contains nothing.
            EXPECT_EQ(inSql - QSet<qint64>{titles.size() - 1}, inMemory) << t.whereClause.toStdString();
        }
    }
    sqlite3_close(db);
}
