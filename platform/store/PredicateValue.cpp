/*
 * Compares, folds and reads loosely typed QVariant values by one set of rules. Equality and
 * ordering climb the same ladder: nil first, then numbers, then texts, then the rest, so the types
 * of the two values decide which rule applies. Numbers pass through toNumber into one of three
 * kinds. Texts fold through tables built on first use, with a slower full folding for what the
 * tables cannot hold; apart from those constant tables, calls share no state. Key paths are split
 * once and then walked step by step through maps, objects and lists.
 */
#include "PredicateValue.h"

#include "Object.h"

#include <QDateTime>
#include <QSequentialIterable>
#include <QUrl>
#include <cmath>
#include <limits>

namespace pf::predicate_values {

bool isNilValue(const QVariant &value)
{
    if (!value.isValid())
        return true;
    if (pf::isNull(value))
        return true;
    const int type = value.typeId();
    return type == QMetaType::Nullptr || type == QMetaType::Void;
}

// Bools count as 0 and 1, and an unsigned value becomes UInt only when it does not fit a qint64:
// 5u gives Int 5, while 9223372036854775808 gives UInt. compareNumbers relies on that split to
// order mixed pairs without looking at the values. Texts are not parsed, so the string "12" is no
// number.
std::optional<Number> toNumber(const QVariant &value)
{
    Number n;
    switch (value.typeId()) {
    case QMetaType::Bool:
        n.i = value.toBool() ? 1 : 0;
        return n;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        n.i = value.toLongLong();
        return n;
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 u = value.toULongLong();
        if (u <= quint64(std::numeric_limits<qint64>::max())) {
            n.i = qint64(u);
        } else {
            n.kind = Number::UInt;
            n.u = u;
        }
        return n;
    }
    case QMetaType::Float:
    case QMetaType::Double:
        n.kind = Number::Double;
        n.d = value.toDouble();
        return n;
    default:
        return std::nullopt;
    }
}

namespace {

// Needs only the less-than operator, so it serves dates as well as numbers. A NaN on either side
// would come out as 0, a tie, so callers have to rule NaN out first.
template <typename T> int sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Exact ordering of a double against a 64-bit integer, without rounding the
// integer to a double first (large persistent IDs differ in their last bits).
std::optional<int> compareDoubleInt(double d, qint64 i)
{
    if (std::isnan(d))
        return std::nullopt;
    // The bound is 2^63, one above the largest qint64 and exact as a double. Values at or past it
    // are settled here because converting them to qint64 below would be undefined.
    if (d >= 9223372036854775808.0)
        return 1;
    // The comparison is strict because -2^63 itself is a valid qint64 and can go on to the
    // conversion.
    if (d < -9223372036854775808.0)
        return -1;
    // Whole parts are compared as integers, and the fraction decides only when they match. The
    // double 9007199254740992 against the integer 9007199254740993 gives -1 here, although
    // rounding that integer to a double would have made the two tie.
    const double t = std::trunc(d);
    const qint64 ti = qint64(t);
    if (ti != i)
        return sign(ti, i);
    // Truncation goes towards zero, so the fraction can point either way: 2.5 against 2 ends as
    // 2.5 against 2.0 and gives 1, while -2.5 against -2 ends as -2.5 against -2.0 and gives -1.
    return sign(d, t);
}

std::optional<int> compareDoubleUInt(double d, quint64 u)
{
    if (std::isnan(d))
        return std::nullopt;
    if (d >= 18446744073709551616.0)
        return 1;
    // Negative doubles have to leave before the conversion to an unsigned type, which is undefined
    // from -1 downwards.
    if (d < 0)
        return -1;
    const double t = std::trunc(d);
    const quint64 tu = quint64(t);
    if (tu != u)
        return sign(tu, u);
    return sign(d, t);
}

} // namespace

std::optional<int> compareNumbers(const Number &a, const Number &b)
{
    using K = Number::Kind;
    if (a.kind == K::Int && b.kind == K::Int)
        return sign(a.i, b.i);
    if (a.kind == K::UInt && b.kind == K::UInt)
        return sign(a.u, b.u);
    if (a.kind == K::Int && b.kind == K::UInt)
        return -1; // UInt only holds values above the qint64 range
    if (a.kind == K::UInt && b.kind == K::Int)
        return 1;
    if (a.kind == K::Double && b.kind == K::Double) {
        if (std::isnan(a.d) || std::isnan(b.d))
            return std::nullopt;
        return sign(a.d, b.d);
    }
    if (a.kind == K::Double) {
        return b.kind == K::Int ? compareDoubleInt(a.d, b.i) : compareDoubleUInt(a.d, b.u);
    }
    // The helpers take the double first, so the operands are swapped and the sign is turned back:
    // 3 against 3.5 asks for 3.5 against 3, gets 1 and returns -1.
    auto r = a.kind == K::Int ? compareDoubleInt(b.d, a.i) : compareDoubleUInt(b.d, a.u);
    if (r)
        return -*r;
    return std::nullopt;
}

QVariant normalized(const QVariant &value)
{
    if (isNilValue(value))
        return QVariant();
    const int type = value.typeId();
    // Has to come before toNumber, which would turn true into the integer 1 and lose the type.
    if (type == QMetaType::Bool)
        return value;
    if (auto n = toNumber(value)) {
        switch (n->kind) {
        case Number::Int:
            return QVariant::fromValue<qint64>(n->i);
        case Number::UInt:
            return QVariant::fromValue<quint64>(n->u);
        case Number::Double:
            return QVariant::fromValue<double>(n->d);
        }
    }
    // Lists are rebuilt element by element at any depth, so nils and numbers inside them take the
    // canonical form too. Maps fall through with their contents unchanged.
    if (type == QMetaType::QStringList || type == QMetaType::QVariantList) {
        QVariantList out;
        const QVariantList in = value.toList();
        out.reserve(in.size());
        for (const QVariant &v : in)
            out.append(normalized(v));
        return out;
    }
    return value;
}

std::optional<QString> toText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QUrl:
        return value.toUrl().toString();
    default:
        return std::nullopt;
    }
}

namespace {

// The full folding: decomposition, marks removed, case folded.
QString foldSlow(QStringView text, ComparisonOptions options)
{
    QString work = text.toString();
    if (options & DiacriticInsensitive) {
        // Decomposition has to come before the stripping: it splits "é" into "e" and U+0301, and
        // only then is there a separate mark to drop. The text is not composed again afterwards,
        // so the result is meant for comparing with other folded texts, not for display.
        work = work.normalized(QString::NormalizationForm_D);
        QString stripped;
        stripped.reserve(work.size());
        for (qsizetype i = 0; i < work.size(); ++i) {
            const QChar c = work[i];
            // Surrogate pairs: look at the whole code point.
            if (c.isHighSurrogate() && i + 1 < work.size() && work[i + 1].isLowSurrogate()) {
                const char32_t cp = QChar::surrogateToUcs4(c, work[i + 1]);
                const auto cat = QChar::category(cp);
                if (cat != QChar::Mark_NonSpacing && cat != QChar::Mark_SpacingCombining &&
                    cat != QChar::Mark_Enclosing) {
                    stripped.append(c);
                    stripped.append(work[i + 1]);
                }
                // The low half was dealt with together with the high one; without this step the
                // loop would append it a second time.
                ++i;
                continue;
            }
            if (!c.isMark())
                stripped.append(c);
        }
        work = stripped;
    }
    if (options & CaseInsensitive)
        work = work.toCaseFolded();
    return work;
}

// Letters below U+0250 (Latin-1 and Latin Extended) fold one by one: none of
// them is a combining mark, so folding each alone equals folding the text.
// 0 marks a letter whose folding is not a single unit; such texts go the slow way.
constexpr char16_t kTableEnd = 0x250;

// Maps a UTF-16 unit straight to its folded unit. The entries are computed with foldSlow itself,
// so the quick way and the full way agree letter by letter.
struct FoldTable {
    char16_t to[kTableEnd];
    explicit FoldTable(ComparisonOptions options)
    {
        for (char16_t c = 0; c < kTableEnd; ++c) {
            const QString f = foldSlow(QStringView(&c, 1), options);
            to[c] = f.size() == 1 ? f[0].unicode() : char16_t(0);
        }
        to[0] = 0; // U+0000 itself folds to itself; keep the slow way for it
    }
};

// The options serve as the index, so the order of the array matters: [c] is 1 and takes entry 0,
// [d] is 2 and takes entry 1, both together are 3 and take entry 2. Callers must have handled the
// case without options, for which there is no entry. The tables are built once, and C++ makes that
// first use wait for other threads.
const FoldTable &foldTable(ComparisonOptions options)
{
    static const FoldTable tables[3] = {FoldTable(CaseInsensitive), FoldTable(DiacriticInsensitive),
                                        FoldTable(CaseInsensitive | DiacriticInsensitive)};
    return tables[(options & 3) - 1];
}

} // namespace

void foldInto(QStringView text, ComparisonOptions options, QString &buffer)
{
    options &= CaseInsensitive | DiacriticInsensitive;
    if (options == NoComparisonOptions) {
        buffer = text.toString();
        return;
    }
    const FoldTable &table = foldTable(options);
    buffer.resize(text.size());
    QChar *out = buffer.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char16_t f = c < kTableEnd ? table.to[c] : char16_t(0);
        if (f == 0) {
            // A single unit outside the table discards what was written and folds the whole text
            // again, since surrogate pairs and decomposition reach beyond one unit.
            buffer = foldSlow(text, options);
            return;
        }
        out[i] = QChar(f);
    }
}

// Decodes, folds and encodes in one pass. Under [c], "É" arrives as the bytes C3 89, decodes to
// U+00C9, folds to U+00E9 and leaves as C3 A9; with [d] added it becomes the single byte 65. The
// caller must look at the result before using the output, because a refusal can come halfway
// through the text.
bool foldUtf8Into(const char *text, qsizetype bytes, ComparisonOptions options, QByteArray &out)
{
    options &= CaseInsensitive | DiacriticInsensitive;
    // Unfolded text still goes through QString, which mends bad UTF-8.
    if (options == NoComparisonOptions)
        return false;
    // Reserves the longest possible result, so the loop can write without checking for room; the
    // resize at the end cuts it to the bytes written.
    out.resize(bytes);
    const FoldTable &table = foldTable(options);
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    qsizetype o = 0;
    for (qsizetype i = 0; i < bytes;) {
        char16_t c;
        if (in[i] < 0x80) {
            c = in[i];
            i += 1;
        } else if ((in[i] & 0xE0) == 0xC0 && i + 1 < bytes && (in[i + 1] & 0xC0) == 0x80) {
            c = char16_t(((in[i] & 0x1F) << 6) | (in[i + 1] & 0x3F));
            i += 2;
            if (c < 0x80) // an overlong form: not UTF-8, leave it to the long way
                return false;
        } else {
            return false;
        }
        const char16_t f = c < kTableEnd ? table.to[c] : char16_t(0);
        if (f == 0)
            return false;
        // A folded letter takes no more bytes than the letter: one byte below
        // U+0080, two up to U+07FF, and every letter here folds below U+0250.
        if (f < 0x80) {
            out[o++] = char(f);
        } else if (f < 0x800 && c >= 0x80) {
            out[o++] = char(0xC0 | (f >> 6));
            out[o++] = char(0x80 | (f & 0x3F));
        } else {
            // An ASCII letter that folded to two bytes would outgrow the room reserved above, so
            // it is refused rather than written.
            return false;
        }
    }
    out.resize(o);
    return true;
}

QString folded(QStringView text, ComparisonOptions options)
{
    QString out;
    foldInto(text, options, out);
    return out;
}

int compareText(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // Surrogates (U+D800..DFFF) stand for code points above U+FFFF, so
        // they sort after U+E000..FFFF even though their units are smaller.
        if (x >= 0xD800 && y >= 0xD800) {
            // Swaps the two blocks: surrogates move up to U+F800..FFFF and U+E000..FFFF moves down
            // to U+D800..F7FF. U+1F600 starts with D83D, which becomes F83D, and U+FB01 becomes
            // F301, so U+1F600 rightly sorts last.
            x = char16_t(x >= 0xE000 ? x - 0x800 : x + 0x2000);
            y = char16_t(y >= 0xE000 ? y - 0x800 : y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    // One text is the beginning of the other here, and the shorter one comes first.
    return sign(a.size(), b.size());
}

std::optional<QVariantList> elements(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantList:
        return value.toList();
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QString &s : value.toStringList())
            out.append(s);
        return out;
    }
    case QMetaType::QVariantMap: {
        // Only the values count as elements and the keys are dropped. A map gives them in key
        // order, a hash in no fixed order.
        return value.toMap().values();
    }
    case QMetaType::QVariantHash: {
        return value.toHash().values();
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // Answered ahead of the general test below, so a text or byte string stays one value
        // whatever QVariant might convert it to.
        return std::nullopt;
    default:
        break;
    }
    if (value.canConvert<QVariantList>() && value.metaType().flags().testFlag(QMetaType::IsPointer) == false) {
        QSequentialIterable it = value.value<QSequentialIterable>();
        QVariantList out;
        for (const QVariant &v : it)
            out.append(v);
        return out;
    }
    return std::nullopt;
}

namespace {

bool isCollection(const QVariant &v)
{
    const int t = v.typeId();
    return t == QMetaType::QVariantList || t == QMetaType::QStringList;
}

} // namespace

bool valuesEqual(const QVariant &a, const QVariant &b, ComparisonOptions options)
{
    const bool nilA = isNilValue(a);
    const bool nilB = isNilValue(b);
    // Past this point neither side is nil, which the later branches take for granted.
    if (nilA || nilB)
        return nilA && nilB;
    // Kinds do not matter here: true, 1 and 1.0 are all equal. NaN equals nothing, not even
    // itself, because compareNumbers then has no answer.
    if (auto na = toNumber(a)) {
        if (auto nb = toNumber(b)) {
            auto r = compareNumbers(*na, *nb);
            return r && *r == 0;
        }
        return false;
    }
    if (auto ta = toText(a)) {
        if (auto tb = toText(b)) {
            if (options == NoComparisonOptions)
                return *ta == *tb;
            return folded(*ta, options) == folded(*tb, options);
        }
        return false;
    }
    if (pf::isObject(a) || pf::isObject(b)) {
        // Objects are equal only to themselves.
        if (!pf::isObject(a) || !pf::isObject(b))
            return false;
        return pf::objectFromVariant(a).get() == pf::objectFromVariant(b).get();
    }
    if (isCollection(a) && isCollection(b)) {
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            // The options travel down, so texts nested in lists are folded as well. A string list
            // can equal a variant list with the same texts.
            if (!valuesEqual(la[i], lb[i], options))
                return false;
        }
        return true;
    }
    // Keeps QVariant's own comparison from converting one side to the type of the other.
    if (a.metaType() != b.metaType())
        return false;
    return a == b;
}

std::optional<int> compareValues(const QVariant &a, const QVariant &b, ComparisonOptions options)
{
    if (isNilValue(a) || isNilValue(b))
        return std::nullopt;
    if (auto na = toNumber(a)) {
        if (auto nb = toNumber(b))
            return compareNumbers(*na, *nb);
        return std::nullopt;
    }
    if (auto ta = toText(a)) {
        if (auto tb = toText(b)) {
            if (options == NoComparisonOptions)
                return compareText(*ta, *tb);
            return compareText(folded(*ta, options), folded(*tb, options));
        }
        return std::nullopt;
    }
    // Dates pair up only with their own type: a QDateTime against a QDate drops through to the end
    // and has no order.
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
        const QDateTime da = a.toDateTime();
        const QDateTime db = b.toDateTime();
        if (!da.isValid() || !db.isValid())
            return std::nullopt;
        return sign(da, db);
    }
    if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate)
        return sign(a.toDate(), b.toDate());
    return std::nullopt;
}

// For "a.bc.d" the components are a, bc and d, and their starts are 0, 2 and 5. An empty path
// returns early with no components, because split would give one empty component; valueFrom then
// hands back the target itself.
KeyPath::KeyPath(const QString &path) : m_path(path)
{
    if (path.isEmpty())
        return;
    m_components = path.split(QLatin1Char('.'));
    m_starts.reserve(m_components.size());
    qsizetype start = 0;
    for (const QString &component : std::as_const(m_components)) {
        m_starts.append(start);
        start += component.size() + 1;
    }
}

QVariant KeyPath::valueFrom(const QVariant &target) const
{
    QVariant current = target;
    for (qsizetype i = 0; i < m_components.size(); ++i) {
        // Tested before each step but not after the last one, so a null placeholder at the end of
        // the path is returned as it is. Callers should test the result with isNilValue.
        if (isNilValue(current))
            return QVariant();
        switch (current.typeId()) {
        case QMetaType::QVariantMap: {
            const QVariantMap &map = *static_cast<const QVariantMap *>(current.constData());
            auto it = map.constFind(m_components[i]);
            if (it == map.constEnd())
                return QVariant();
            current = *it;
            break;
        }
        case QMetaType::QVariantHash: {
            const QVariantHash &hash = *static_cast<const QVariantHash *>(current.constData());
            auto it = hash.constFind(m_components[i]);
            if (it == hash.constEnd())
                return QVariant();
            current = *it;
            break;
        }
        default:
            if (pf::isObject(current)) {
                const ObjectRef object = pf::objectFromVariant(current);
                if (!object)
                    return QVariant();
                // An unknown key reads as nil: a predicate asks, it does not insist.
                Result<QVariant> v = object->valueForKey(m_components[i]);
                if (!v)
                    return QVariant();
                current = *v;
                break;
            }
            // The remaining path is handed over in one piece and ends the walk. If "a" in "a.bc.d"
            // gives a list, i is 1 and the text from position 2, "bc.d", is asked of that list.
            // The pf:: qualifier matters, since the plain name would mean the function of this
            // namespace, which leads back here.
            if (current.typeId() == QMetaType::QVariantList) {
                // A list answers the rest of the path for each of its elements.
                Result<QVariant> v = pf::valueForKeyPath(current, m_path.mid(m_starts[i]));
                return v ? *v : QVariant();
            }
            return QVariant();
        }
    }
    return current;
}

QVariant valueForKeyPath(const QVariant &target, const QString &path)
{
    return KeyPath(path).valueFrom(target);
}

} // namespace pf::predicate_values
