/*
 * Keeps settings in two layers, stored values over registered defaults, and saves the stored layer
 * as an XML property list. Values enter either layer through normalize() or the Reader, so the
 * getters, comparisons and writeValue() handle just a few kinds. A change marks the domain dirty
 * and queues one save on the application's event loop; synchronize() writes a snapshot of it. One
 * mutex guards both layers and the flags, and it is released before observers, logging or file
 * work, as the getters take it too. Loading comes first, as it decides whether the file may be
 * written at all.
 */
#include "UserDefaults.h"

#include "AtomicFile.h"
#include "Log.h"
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace pf {

namespace {

// Checked against the size on disk before the file is opened, so an oversized file is never read
// into memory; load() treats it like one with bad contents.
constexpr qint64 kMaxFileSize = 32 * 1024 * 1024; // settings, not a database
// Bounds the recursion of normalize() and of Reader::value(), so deeply nested input ends in a
// refusal and not in an exhausted stack. The outermost value has depth 0: depth 128 still passes,
// 129 is refused.
constexpr int kMaxDepth = 128;

// The form a value is kept in: integers as qint64, floats as double, dates in
// UTC, string lists as lists, hashes as maps. Returns false for anything that
// is not a property-list value.
bool normalize(const QVariant &in, QVariant &out, int depth = 0)
{
    // Each failing path returns before `out` is assigned, so a refused value leaves the caller's
    // variable as it was. One bad item inside a list or map refuses the whole container.
    if (depth > kMaxDepth)
        return false;
    switch (in.metaType().id()) {
    case QMetaType::Bool:
        out = in.toBool();
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        out = in.toLongLong();
        return true;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // The kept form is signed, so 9223372036854775807 is the largest integer accepted; one
        // more is refused here, as it would otherwise turn negative.
        if (in.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return false;
        out = in.toLongLong();
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        out = in.toDouble();
        return true;
    case QMetaType::QString:
        out = in.toString();
        return true;
    case QMetaType::QByteArray:
        out = in.toByteArray();
        return true;
    case QMetaType::QDateTime: {
        const QDateTime d = in.toDateTime();
        if (!d.isValid())
            return false;
        out = d.toUTC();
        return true;
    }
    case QMetaType::QStringList:
    // toList() turns a string list into a list of QString variants, so a QStringList and a
    // QVariantList of the same strings end up as the same kept value.
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &v : in.toList()) {
            QVariant n;
            if (!normalize(v, n, depth + 1))
                return false;
            list.append(n);
        }
        out = list;
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        // toMap() also takes a hash, and the resulting map is sorted by key. sameValue() relies on
        // that order.
        const QVariantMap src = in.toMap();
        for (auto it = src.cbegin(); it != src.cend(); ++it) {
            QVariant n;
            if (!normalize(it.value(), n, depth + 1))
                return false;
            map.insert(it.key(), n);
        }
        out = map;
        return true;
    }
    // An empty QVariant lands here too and is refused, so a caller that gives it a meaning, as
    // setObject() does for removal, has to test for it first.
    default:
        return false;
    }
}

// Knows only the kinds normalize() produces. A plain int is not among them, so values must be
// normalized before they are compared as numbers.
bool isNumber(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Bool || id == QMetaType::LongLong || id == QMetaType::Double;
}

// Whether two numbers (bool, integer, double) hold the same value, exactly.
bool sameNumber(const QVariant &a, const QVariant &b)
{
    const bool realA = a.metaType().id() == QMetaType::Double, realB = b.metaType().id() == QMetaType::Double;
    if (!realA && !realB)
        return a.toLongLong() == b.toLongLong();
    // Two NaNs count as the same although == denies it; otherwise storing NaN over NaN would look
    // like a change every time.
    if (realA && realB) {
        const double x = a.toDouble(), y = b.toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    // The mixed case compares as integers, because converting the integer to double would round
    // it: 9007199254740993 would become 9007199254740992.0 and wrongly match that double. The
    // range test comes before the cast, which is undefined for values outside qint64. The last
    // test turns away fractions: 2.5 casts to 2, and 2.0 is not 2.5.
    const double x = (realA ? a : b).toDouble();
    const qint64 n = (realA ? b : a).toLongLong();
    // A double equals an integer only when it holds exactly that integer.
    return std::isfinite(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0 && qint64(x) == n &&
           double(qint64(x)) == x;
}

// Whether two values are the same. Strictly, the kinds must agree too: 1 and
// true, or 2 and 2.0, are different entries to a reader of the file. Loosely,
// as a setting, numbers compare by value whatever their kind, as every typed
// read answers alike for them: a setting registered as 1 and then stored as
// 1.0 or true has not changed.
bool sameValue(const QVariant &a, const QVariant &b, bool strict = true)
{
    if (!strict && isNumber(a) && isNumber(b))
        return sameNumber(a, b);
    // Reached for mixed kinds as well, so a string "1" and the integer 1 differ even in the loose
    // comparison.
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        return x.size() == y.size() &&
               std::equal(x.cbegin(), x.cend(), y.cbegin(),
                          [strict](const QVariant &p, const QVariant &q) { return sameValue(p, q, strict); });
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.size() != y.size())
            return false;
        // Both maps iterate in key order and have equal sizes, so walking them side by side is
        // enough: the first differing key proves that the key sets differ.
        for (auto it = x.cbegin(), jt = y.cbegin(); it != x.cend(); ++it, ++jt)
            if (it.key() != jt.key() || !sameValue(it.value(), jt.value(), strict))
                return false;
        return true;
    }
    // Goes through sameNumber() and not ==, for the sake of NaN.
    case QMetaType::Double:
        return sameNumber(a, b);
    default:
        return a == b;
    }
}

bool sameSetting(const QVariant &a, const QVariant &b)
{
    return sameValue(a, b, false);
}

// Writes one element per value and recurses into lists and maps. The element name carries the
// kind, so 2.0 is written as "2" inside a real element and still comes back as a double.
void writeValue(QXmlStreamWriter &w, const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        w.writeEmptyElement(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QMetaType::LongLong:
        w.writeTextElement(QStringLiteral("integer"), QString::number(v.toLongLong()));
        break;
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Seventeen significant digits are enough to bring any finite double back exactly: 0.1 is
        // written as 0.10000000000000001 and reads as 0.1 again. Non-finite values use fixed words
        // that Reader::value() recognizes; change them in both places.
        const QString text = std::isnan(d)   ? QStringLiteral("nan")
                             : std::isinf(d) ? (d > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity"))
                                             : QString::number(d, 'g', 17);
        w.writeTextElement(QStringLiteral("real"), text);
        break;
    }
    case QMetaType::QString:
        w.writeTextElement(QStringLiteral("string"), v.toString());
        break;
    case QMetaType::QByteArray:
        w.writeTextElement(QStringLiteral("data"), QString::fromLatin1(v.toByteArray().toBase64()));
        break;
    case QMetaType::QDateTime:
        // The text has milliseconds and is in UTC, which Reader::value() parses with the same
        // format; finer or zone-dependent forms do not occur in the file.
        w.writeTextElement(QStringLiteral("date"), v.toDateTime().toUTC().toString(Qt::ISODateWithMs));
        break;
    case QMetaType::QVariantList:
        w.writeStartElement(QStringLiteral("array"));
        for (const QVariant &item : v.toList())
            writeValue(w, item);
        w.writeEndElement();
        break;
    case QMetaType::QVariantMap: {
        w.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = v.toMap();
        // Each key must be followed by exactly one value element, as the reader takes them in
        // pairs.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            w.writeTextElement(QStringLiteral("key"), it.key());
            writeValue(w, it.value());
        }
        w.writeEndElement();
        break;
    }
    default:
        break; // normalize() lets nothing else in
    }
}

// A recursive-descent reader over a pull parser. The first problem met is remembered in m_problem
// while `false` travels up through the recursion, and read() turns it into an Error at the end. An
// instance reads its bytes once.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_xml(bytes) {}

    Result<QVariantMap> read()
    {
        if (!nextElement() || m_xml.name() != QLatin1String("plist"))
            return fail(QStringLiteral("no plist element"));
        if (!nextElement())
            return fail(QStringLiteral("empty plist"));
        QVariant root;
        if (!value(root, 0))
            return fail(m_problem);
        if (root.metaType().id() != QMetaType::QVariantMap)
            return fail(QStringLiteral("the top level is not a dictionary"));
        return root.toMap();
    }

private:
    // Moves to the next start element inside the current one; false at its end.
    bool nextElement()
    {
        // Text, comments, the XML declaration and a DTD are passed over. A false result means
        // either the end of the enclosing element or a parse error, so loops built on this have to
        // ask hasError() afterwards.
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::StartElement)
                return true;
            if (token == QXmlStreamReader::EndElement || token == QXmlStreamReader::Invalid)
                return false;
        }
        return false;
    }

    bool problem(const QString &text)
    {
        // The innermost cause is reported first and is the most precise, so later ones do not
        // replace it. Returning false lets callers report and give up in one statement.
        if (m_problem.isEmpty())
            m_problem = text;
        return false;
    }

    // Reads the element the reader stands on.
    bool value(QVariant &out, int depth)
    {
        if (depth > kMaxDepth)
            return problem(QStringLiteral("nested too deeply"));
        // On success the parser is left on the end tag of this element, so that the parent's next
        // nextElement() moves to the following sibling. A new branch that stops earlier or later
        // would make the parent lose its place.
        const QString name = m_xml.name().toString();
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            out = name == QLatin1String("true");
            m_xml.skipCurrentElement();
            return true;
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (nextElement()) {
                QVariant item;
                if (!value(item, depth + 1))
                    return false;
                list.append(item);
            }
            out = list;
            // In a file cut off after <array><true/>, nextElement() returns false just as at a
            // real end; without this check the partial list would pass as complete.
            return !m_xml.hasError() || problem(m_xml.errorString());
        }
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            while (nextElement()) {
                if (m_xml.name() != QLatin1String("key"))
                    return problem(QStringLiteral("a dictionary entry without a key"));
                const QString key = m_xml.readElementText();
                // A broken key text also ends here, since the parser stops at its first error;
                // fail() then reports the parser's message in place of this one.
                if (!nextElement())
                    return problem(QStringLiteral("key \"%1\" has no value").arg(key));
                QVariant item;
                if (!value(item, depth + 1))
                    return false;
                // When a key occurs twice in a dictionary, the later value wins.
                map.insert(key, item);
            }
            out = map;
            return !m_xml.hasError() || problem(m_xml.errorString());
        }
        // What remains are the elements holding plain text; a child element inside one raises a
        // parser error. The text is read before the name is examined, so an unknown element with
        // children is reported as that parser error.
        const QString text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError())
            return problem(m_xml.errorString());
        // Stays true for strings and the non-finite words. Numbers clear it on empty, malformed or
        // overflowing text, which refuses the whole file and not just the one value.
        bool ok = true;
        if (name == QLatin1String("string")) {
            out = text;
        } else if (name == QLatin1String("integer")) {
            out = text.trimmed().toLongLong(&ok);
        } else if (name == QLatin1String("real")) {
            const QString t = text.trimmed();
            if (t == QLatin1String("nan"))
                out = std::numeric_limits<double>::quiet_NaN();
            else if (t == QLatin1String("+infinity") || t == QLatin1String("inf"))
                out = std::numeric_limits<double>::infinity();
            else if (t == QLatin1String("-infinity") || t == QLatin1String("-inf"))
                out = -std::numeric_limits<double>::infinity();
            else
                out = t.toDouble(&ok);
        } else if (name == QLatin1String("data")) {
            auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            ok = bool(decoded);
            out = *decoded;
        } else if (name == QLatin1String("date")) {
            QDateTime d = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
            ok = d.isValid();
            out = d.toUTC();
        } else {
            return problem(QStringLiteral("unknown element <%1>").arg(name));
        }
        return ok || problem(QStringLiteral("bad <%1> value").arg(name));
    }

    Result<QVariantMap> fail(const QString &why)
    {
        // A parser error takes precedence over the given reason, as it is often the cause of it
        // and names the actual syntax problem.
        return Error::make(kUserDefaultsErrorDomain, 1,
                           QStringLiteral("unreadable defaults: %1").arg(m_xml.hasError() ? m_xml.errorString() : why));
    }

    QXmlStreamReader m_xml;
    QString m_problem;
};

} // namespace

// Runs the conversion that storing would run and drops the result, so the answer cannot drift from
// what setObject() accepts. An empty QVariant is no property-list value here, although setObject()
// takes a nil value as a removal.
bool UserDefaults::isPropertyList(const QVariant &value)
{
    QVariant unused;
    return normalize(value, unused);
}

// The values must already be in the form normalize() gives, since writeValue() writes nothing for
// other kinds and would leave a key without its value. Maps are written in key order, so equal
// domains give equal bytes.
QByteArray UserDefaults::encode(const QVariantMap &domain)
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("plist"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeValue(w, domain);
    w.writeEndElement();
    w.writeEndDocument();
    return bytes;
}

Result<QVariantMap> UserDefaults::decode(const QByteArray &bytes)
{
    return Reader(bytes).read();
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Practyx/defaults.plist");
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults()
{
    // The pointer to the shared_ptr is deliberately left on the heap, so static destruction at
    // exit cannot take the object away from code that still uses it. The price is that the
    // destructor's final save never runs for this instance, hence the post routine below.
    static const std::shared_ptr<UserDefaults> *standard = [] {
        auto *d = new std::shared_ptr<UserDefaults>(create(standardFilePath()));
        // It is never destroyed: write what is pending when the application ends.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { standardUserDefaults()->synchronize(); });
        return d;
    }();
    return *standard;
}

// The object has to be owned by a shared_ptr, because scheduleSave() calls shared_from_this().
// Loading happens before anyone else can see the object.
std::shared_ptr<UserDefaults> UserDefaults::create(const QString &filePath)
{
    std::shared_ptr<UserDefaults> d(new UserDefaults(filePath));
    d->load();
    return d;
}

UserDefaults::UserDefaults(const QString &filePath) : m_filePath(filePath) {}

UserDefaults::~UserDefaults()
{
    // Catches changes whose queued save has not run yet: that save holds only a weak pointer and
    // does nothing once the object is gone.
    synchronize();
}

// Ends in one of three ways: the contents are taken over; the file cannot be read, so it is left
// alone and saving is off; or it was read and is bad, so it is moved aside and saving goes on with
// a new file.
void UserDefaults::load()
{
    const QFileInfo info(m_filePath);
    // exists() follows links, so it is false for a link whose target is missing. Such a link is
    // not a first start: it goes on to open(), fails there and is left unwritten.
    if (!info.exists() && !info.isSymLink())
        return; // a first start
    QFile file(m_filePath);
    QString problem;
    if (info.size() > kMaxFileSize) {
        problem = QStringLiteral("the file is too large");
    } else if (!file.open(QIODevice::ReadOnly)) {
        keepFileUnwritten(file.errorString());
        return;
    } else {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            keepFileUnwritten(file.errorString());
            return;
        }
        Result<QVariantMap> domain = decode(bytes);
        if (domain) {
            std::lock_guard lock(m_mutex);
            m_persistent = *domain;
            return;
        }
        problem = domain.error().localizedDescription();
    }
    // Read and found bad: keep it for inspection, beside any kept before; the
    // next save starts afresh.
    file.close();
    // The suffix for n is ".unreadable" for 0, ".unreadable-2" for 1, ".unreadable-3" for 2. The
    // file is closed beforehand, as some platforms refuse to rename an open one.
    const QString aside = firstFreePath([this](int n) {
        return m_filePath + (n == 0 ? QStringLiteral(".unreadable") : QStringLiteral(".unreadable-%1").arg(n + 1));
    });
    // While the bad file stays in place, the next save would overwrite the only copy, so a failed
    // move turns saving off.
    if (!QFile::rename(m_filePath, aside)) {
        keepFileUnwritten(QStringLiteral("%1, and it cannot be moved to %2").arg(problem, aside));
        return;
    }
    PF_LOG(QStringLiteral("%1: %2; moved to %3").arg(m_filePath, problem, aside));
}

void UserDefaults::keepFileUnwritten(const QString &why)
{
    // It may hold the user's settings and only be out of reach right now
    // (permissions, a failing disk): never write over it in this run.
    {
        std::lock_guard lock(m_mutex);
        // Nothing here resets this flag, so synchronize() refuses to write for the rest of the
        // object's life, while changes still apply in memory.
        m_fileKept = true;
    }
    PF_LOG(QStringLiteral("cannot read %1: %2; running on the registered defaults, changes are not saved")
               .arg(m_filePath, why));
}

// Returns true when the file needs no write or was written, false when changes remain unsaved.
// With the file kept unwritten, it still answers true as long as nothing has changed.
bool UserDefaults::synchronize()
{
    QVariantMap snapshot;
    {
        std::lock_guard lock(m_mutex);
        if (!m_dirty)
            return true;
        if (m_fileKept)
            return false;
        // The snapshot and the cleared flag belong under the same lock. A change arriving during
        // the slow write sets m_dirty again and is picked up by the next save; clearing the flag
        // after the write would lose it.
        snapshot = m_persistent;
        m_dirty = false;
    }
    Status written = QDir().mkpath(QFileInfo(m_filePath).absolutePath())
                         ? writeFileAtomically(m_filePath, encode(snapshot))
                         : Status(Error::make(kUserDefaultsErrorDomain, 3,
                                              QStringLiteral("cannot create the folder of %1").arg(m_filePath)));
    if (written)
        return true;
    {
        std::lock_guard lock(m_mutex);
        m_dirty = true; // try again next time
    }
    PF_LOG(QStringLiteral("cannot save the defaults: %1").arg(written.error().localizedDescription()));
    return false;
}

// Merges bursts: ten changes in a row on the main thread queue a single write. Without an
// application object there is no event loop to run it, so the changes wait for an explicit
// synchronize() or the destructor.
void UserDefaults::scheduleSave()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_saveScheduled)
            return;
        m_saveScheduled = true;
    }
    // Weak, so that a queued save does not keep the object alive.
    std::weak_ptr<UserDefaults> weak = std::static_pointer_cast<UserDefaults>(shared_from_this());
    QMetaObject::invokeMethod(
        app,
        [weak] {
            if (auto self = weak.lock()) {
                {
                    std::lock_guard lock(self->m_mutex);
                    // Cleared before the write, so that a change made while it runs can queue
                    // another save.
                    self->m_saveScheduled = false;
                }
                self->synchronize();
            }
        },
        Qt::QueuedConnection);
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    // Looks for the entry and not for a usable value: whatever is stored hides the registered
    // value, even when its kind does not suit the typed getter. A key in neither layer gives an
    // invalid QVariant.
    const auto it = m_persistent.constFind(key);
    if (it != m_persistent.cend())
        return *it;
    return m_registration.value(key);
}

namespace {

// What a value says as a yes or no; nothing for a list, map, data or date.
std::optional<bool> boolReading(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
        return v.toLongLong() != 0;
    case QMetaType::Double:
        return v.toDouble() != 0;
    case QMetaType::QString: {
        // A string always gives an answer: "YES", " true " and "1" are true, while "no", "0" and
        // "hello" are false. "0.5" is false as well, as it is no integer, whereas the double 0.5
        // is true.
        const QString s = v.toString().trimmed();
        return s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
               s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s.toLongLong() != 0;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

bool UserDefaults::boolForKey(const QString &key) const
{
    // Both layers are fetched under one lock and not through objectForKey(), because the
    // registered value is needed even when a stored one exists. With a list stored and true
    // registered, the answer is true; integerForKey() would answer 0 for that list.
    QVariant stored, registered;
    {
        std::lock_guard lock(m_mutex);
        stored = m_persistent.value(key);
        registered = m_registration.value(key);
    }
    if (const auto answer = boolReading(stored))
        return *answer;
    // A stored value that says neither (a file edited by hand, or written by
    // another version) leaves the registered default standing; the file keeps it.
    return boolReading(registered).value_or(false);
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Casting a double outside qint64's range, which ends near 9.223e18, is undefined, so such
        // values, NaN and infinities give 0. Others are cut toward zero: 2.9 gives 2, -2.9 gives
        // -2.
        return std::isfinite(d) && std::abs(d) < 9.2e18 ? qint64(d) : 0;
    }
    case QMetaType::QString: {
        bool ok = false;
        // Tried as an integer first, so that large values keep all their digits; a double is exact
        // only up to 2^53. Then "2.7" falls through to the double and gives 2, and "abc" gives 0.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) && std::abs(d) < 9.2e18 ? qint64(d) : 0;
    }
    default:
        return 0;
    }
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString:
        return v.toString().trimmed().toDouble();
    default:
        return 0;
    }
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        // The shortest text that reads back as the same double, so 0.1 gives "0.1" and not the 17
        // digits used in the file.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return {};
    }
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QDateTime UserDefaults::dateForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // The date comes back in UTC whatever zone it was stored from, as both layers keep it so.
    return v.metaType().id() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    QStringList strings;
    for (const QVariant &item : arrayForKey(key)) {
        // One item that is not a string empties the whole answer, so a caller never gets a
        // silently shortened list.
        if (item.metaType().id() != QMetaType::QString)
            return {};
        strings << item.toString();
    }
    return strings;
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QUrl UserDefaults::urlForKey(const QString &key) const
{
    const QString s = stringForKey(key);
    if (s.isEmpty())
        return {};
    if (s.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(s);
    // mid(1) drops just the tilde: "~/Music" becomes the home path followed by "/Music".
    if (s.startsWith(QLatin1String("~/")))
        return QUrl::fromLocalFile(QDir::homePath() + s.mid(1));
    return QUrl(s);
}

void UserDefaults::setURL(const QUrl &url, const QString &key)
{
    // An empty URL removes the key. Local files are stored as bare paths, which urlForKey()
    // recognizes by their leading slash.
    setObject(url.isEmpty() ? QVariant() : QVariant(url.isLocalFile() ? url.toLocalFile() : url.toString()), key);
}

// A nil value removes the stored entry, so the registered default shows again. The result is false
// only for a value that cannot be kept; storing what is already there counts as success.
bool UserDefaults::setObject(const QVariant &value, const QString &key)
{
    QVariant stored;
    if (!isNil(value) && !normalize(value, stored)) {
        PF_LOG(QStringLiteral("%1: a value of type %2 is not a property-list value; not stored")
                   .arg(key, QString::fromLatin1(value.metaType().name())));
        return false;
    }
    // Observers hear of a change of what objectForKey answers, nothing else:
    // storing the registered value, or removing an absent key, is silent.
    bool announce = false;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_persistent.constFind(key);
        const bool wasStored = it != m_persistent.cend();
        // Nothing to do when removing an absent key or storing an identical value. The comparison
        // is strict: replacing a stored 1 with 1.0 goes on to be saved, so the file gets the new
        // kind, although the loose comparison below keeps it silent.
        if (isNil(value) ? !wasStored : wasStored && sameValue(*it, stored))
            return true;
        const QVariant before = wasStored ? *it : m_registration.value(key);
        // Compares the effective values before and after. Removing a stored 5 over a registered 5
        // changes the file but no answer, so nobody is told.
        announce = !sameSetting(before, isNil(value) ? m_registration.value(key) : stored);
    }
    // Called with the mutex released, so an observer can read the old value here and the new one
    // in the call after the change.
    if (announce)
        willChangeValueForKey(key);
    {
        std::lock_guard lock(m_mutex);
        if (isNil(value))
            m_persistent.remove(key);
        else
            m_persistent.insert(key, stored);
        m_dirty = true;
    }
    if (announce)
        didChangeValueForKey(key);
    scheduleSave();
    if (announce)
        NotificationCenter::defaultCenter().post(kUserDefaultsDidChangeNotification, this);
    return true;
}

// Adds to what was registered earlier, replacing equal keys. Unsuitable values are skipped one by
// one, and nothing becomes dirty, as registered values are never written to the file.
void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    QVariantMap accepted;
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        QVariant n;
        if (normalize(it.value(), n))
            accepted.insert(it.key(), n);
        else
            PF_LOG(QStringLiteral("%1: a value of type %2 is not a property-list value; not registered")
                       .arg(it.key(), QString::fromLatin1(it.value().metaType().name())));
    }
    // Keys without a stored value whose registered value changes change their
    // effective value: announce those.
    QStringList affected;
    {
        std::lock_guard lock(m_mutex);
        // A key registered for the first time compares with an invalid QVariant, whose kind
        // differs from any accepted value, so it counts as changed.
        for (auto it = accepted.cbegin(); it != accepted.cend(); ++it)
            if (!m_persistent.contains(it.key()) && !sameSetting(m_registration.value(it.key()), it.value()))
                affected << it.key();
    }
    for (const QString &key : affected)
        willChangeValueForKey(key);
    {
        std::lock_guard lock(m_mutex);
        m_registration.insert(accepted);
    }
    // Closed in reverse order, so that the will/did pairs nest: will A, will B, did B, did A.
    for (auto it = affected.crbegin(); it != affected.crend(); ++it)
        didChangeValueForKey(*it);
    // One notification for the whole batch, unlike setObject(), which posts for each change.
    if (!affected.isEmpty())
        NotificationCenter::defaultCenter().post(kUserDefaultsDidChangeNotification, this);
}

// Expects both values in the form normalize() gives: a plain int 1 and a qint64 1 are of different
// kinds and would compare as different.
bool UserDefaults::isSameSetting(const QVariant &a, const QVariant &b)
{
    return sameSetting(a, b);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    QVariantMap all = m_registration;
    // Inserted second, so that stored values replace registered ones of the same key, the same
    // precedence as in objectForKey().
    all.insert(m_persistent);
    return all;
}

QVariantMap UserDefaults::persistentDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_persistent;
}

Result<QVariant> UserDefaults::valueForUndefinedKey(const QString &key) const
{
    return objectForKey(key);
}

Status UserDefaults::setValueForUndefinedKey(const QString &key, const QVariant &value)
{
    // A null value is passed on as an empty QVariant, so setting null removes the stored entry and
    // is no error.
    if (!setObject(isNull(value) ? QVariant() : value, key))
        return Error::make(kUserDefaultsErrorDomain, 2, QStringLiteral("not a property-list value for %1").arg(key));
    return {};
}

} // namespace pf
