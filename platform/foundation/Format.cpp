/*
 * Expands printf-like format strings over a list of arguments that know their own kind. formatArgs
 * copies plain text and hands what follows each '%' to readConversion, then appendConversion asks
 * the argument for the number, text or pointer the conversion needs. Numbers go through the C
 * library, text through pad. Both formatArgs and readConversion advance the index of the next
 * argument, so a '*' width or precision must be read before the value it applies to.
 */
#include "Format.h"

#include <QDateTime>
#include <QUrl>

#include <cmath>
#include <cstdio>

namespace pf {

qint64 FormatArg::toSigned() const
{
    switch (m_kind) {
    case Kind::Signed:
        return m_int;
    case Kind::Unsigned:
        return qint64(m_uint);
    case Kind::Real:
        // A NaN or an infinity has no integer to cast to, so it counts as 0. Fractions are cut
        // toward zero: -2.7 gives -2.
        return std::isfinite(m_real) ? qint64(m_real) : 0;
    case Kind::String:
        return m_string.toLongLong();
    case Kind::Variant:
        return m_variant.toLongLong();
    case Kind::Pointer:
        return qint64(quintptr(m_pointer));
    case Kind::Object:
        return qint64(quintptr(m_object));
    }
    return 0;
}

quint64 FormatArg::toUnsigned() const
{
    switch (m_kind) {
    case Kind::Unsigned:
        return m_uint;
    case Kind::Signed:
        // A negative number keeps just the bytes it was given in: an int of -1 has size 4, so the
        // mask is 0xffffffff and the result 4294967295. Eight-byte values skip the mask, since
        // shifting a 64-bit value by 64 is undefined.
        return m_size >= 8 ? quint64(m_int) : quint64(m_int) & ((quint64(1) << (8 * m_size)) - 1);
    case Kind::Variant:
        return m_variant.toULongLong();
    default:
        return quint64(toSigned());
    }
}

double FormatArg::toReal() const
{
    switch (m_kind) {
    case Kind::Real:
        return m_real;
    case Kind::Signed:
        return double(m_int);
    case Kind::Unsigned:
        return double(m_uint);
    case Kind::String:
        return m_string.toDouble();
    case Kind::Variant:
        return m_variant.toDouble();
    default:
        return 0;
    }
}

QString FormatArg::toText() const
{
    switch (m_kind) {
    case Kind::String:
        // Set for a null char pointer alone; a null QString prints as empty text.
        return m_nullString ? QStringLiteral("(null)") : m_string;
    default:
        return toDescription();
    }
}

QString FormatArg::toDescription() const
{
    switch (m_kind) {
    case Kind::Signed:
        return QString::number(m_int);
    case Kind::Unsigned:
        return QString::number(m_uint);
    case Kind::Real:
        // The fewest digits that read back as the same double, so 0.1 prints as "0.1". A float was
        // widened on the way in: 0.1f prints as 0.10000000149011612.
        return QString::number(m_real, 'g', QLocale::FloatingPointShortest);
    case Kind::String:
        return m_nullString ? QStringLiteral("(null)") : m_string;
    case Kind::Variant:
        return describe(m_variant);
    case Kind::Pointer:
        return m_pointer ? QStringLiteral("0x") + QString::number(quintptr(m_pointer), 16) : QStringLiteral("(null)");
    case Kind::Object:
        return m_object ? m_object->description() : QStringLiteral("(null)");
    }
    return {};
}

const void *FormatArg::toPointer() const
{
    switch (m_kind) {
    case Kind::Pointer:
        return m_pointer;
    case Kind::Object:
        return m_object;
    default:
        return reinterpret_cast<const void *>(quintptr(toUnsigned()));
    }
}

QString describe(const QVariant &value)
{
    if (isNil(value))
        return QStringLiteral("(null)");
    if (isNull(value))
        return QStringLiteral("<null>");
    if (isObject(value)) {
        const ObjectRef o = objectFromVariant(value);
        return o ? o->description() : QStringLiteral("(null)");
    }
    // This type gets its id at run time, so it cannot be a case label below and is compared here.
    if (value.metaType() == QMetaType::fromType<IndexSet>())
        return value.value<IndexSet>().description();
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray: {
        const QByteArray hex = value.toByteArray().toHex();
        QString out = QStringLiteral("<");
        // Eight hex digits are four bytes, so the bytes 1 to 5 print as "<01020304 05>".
        for (qsizetype i = 0; i < hex.size(); i += 8) {
            if (i)
                out += QLatin1Char(' ');
            out += QString::fromLatin1(hex.mid(i, 8));
        }
        return out + QLatin1Char('>');
    }
    case QMetaType::QDateTime:
        // The "+0000" is literal text, true only because the time is converted to UTC first.
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::QUrl:
        return value.toUrl().toString();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        // Elements are described in turn, so nested lists and maps print nested.
        for (const QVariant &v : value.toList())
            parts << describe(v);
        return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // A hash is turned into a map as well, which sorts its keys and makes the text the same on
        // each run.
        const QVariantMap map = value.toMap();
        QString out = QStringLiteral("{");
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out += it.key() + QStringLiteral(" = ") + describe(it.value()) + QStringLiteral("; ");
        return out + QLatin1Char('}');
    }
    default:
        break;
    }
    if (value.canConvert<QString>())
        return value.toString();
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.metaType().name()));
}

namespace {

// Cuts before it pads, so "%5.2s" of "abc" gives three spaces and "ab". Both limits count UTF-16
// units, and a negative one means it was not given.
QString pad(QString text, int width, bool left, qsizetype precision)
{
    if (precision >= 0 && text.size() > precision)
        text.truncate(precision);
    if (width > text.size())
        text = left ? text.leftJustified(width) : text.rightJustified(width);
    return text;
}

// One conversion of a format: "%2$-8.3lld" is position 1, flags "-", width 8,
// precision 3, length "ll" and conversion 'd'.
struct FormatConversion {
    qsizetype position = -1; // -1: the next argument in turn
    QByteArray flags;
    // -1 means not given, which differs from 0: "%.0f" prints no decimals, while "%f" leaves the C
    // library its default of six.
    int width = -1;
    int precision = -1;
    QByteArray length;
    QChar conversion;
};

// An index past the end gives null, for which callers print 0 or "(null)". The pointer leads into
// `args` and holds only while that list is unchanged.
const FormatArg *argAt(const QList<FormatArg> &args, qsizetype index)
{
    return index >= 0 && index < args.size() ? &args[index] : nullptr;
}

// Digits from `i` on, capped so that no format makes a huge number.
int readNumber(const QString &format, qsizetype &i)
{
    qint64 v = 0;
    // The cap applies at each digit, so the product cannot overflow however long the number is,
    // and the remaining digits are still consumed.
    while (i < format.size() && format[i].isDigit())
        v = std::min<qint64>(v * 10 + format[i++].digitValue(), 1000000);
    return int(v);
}

// Reads a conversion from just after its '%' up to its conversion character,
// leaving `i` there; a '*' width or precision takes the next argument in
// turn. False when the format ends before the conversion character.
bool readConversion(const QString &format, qsizetype &i, const QList<FormatArg> &args, qsizetype &next,
                    FormatConversion &c)
{
    const qsizetype n = format.size();
    {
        // A position and a width look alike until the '$', so this reads ahead with `j`. "%2$d"
        // moves `i` past the '$', while "%12d" leaves it in place and the digits are read again as
        // the width.
        qsizetype j = i;
        const int number = readNumber(format, j);
        if (j > i && j < n && format[j] == QLatin1Char('$') && number > 0) {
            c.position = number - 1;
            i = j + 1;
        }
    }
    // A leading zero is taken here as a flag, so "%08d" has flag "0" and width 8.
    while (i < n && QStringLiteral("-+ #0'").contains(format[i]))
        c.flags += char(format[i++].toLatin1());
    if (i < n && format[i] == QLatin1Char('*')) {
        ++i;
        const FormatArg *a = argAt(args, next++);
        c.width = a ? int(a->toSigned()) : 0;
        // As in printf, a negative '*' width means left-justified: -6 becomes the flag '-' and
        // width 6.
        if (c.width < 0) {
            c.flags += '-';
            c.width = -c.width;
        }
    } else if (i < n && format[i].isDigit()) {
        c.width = readNumber(format, i);
    }
    if (i < n && format[i] == QLatin1Char('.')) {
        ++i;
        if (i < n && format[i] == QLatin1Char('*')) {
            ++i;
            const FormatArg *a = argAt(args, next++);
            // A negative value stays negative and so counts as no precision later on.
            c.precision = a ? int(a->toSigned()) : 0;
        } else {
            // With no digits after the point this gives 0, so "%.f" equals "%.0f".
            c.precision = readNumber(format, i);
        }
    }
    while (i < n && QStringLiteral("hlqLzjt").contains(format[i]))
        c.length += char(format[i++].toLatin1());
    if (i >= n)
        return false;
    c.conversion = format[i];
    return true;
}

// The C library formats numbers, with the conversion's flags, width and
// precision and the given length modifier and conversion character.
template <typename T>
void appendPrintf(QString &out, const FormatConversion &c, const char *lengthModifier, char conversion, T value)
{
    // Rebuilds the conversion as C text, such as "%-8.3lld". The type of `value` must match the
    // length modifier and conversion passed in, because snprintf reads it unchecked.
    QByteArray spec = "%" + c.flags;
    if (c.width >= 0)
        spec += QByteArray::number(c.width);
    if (c.precision >= 0)
        spec += '.' + QByteArray::number(c.precision);
    spec += lengthModifier;
    spec += conversion;
    char buffer[4200 + 400]; // room for the widest width and precision allowed
    const int written = std::snprintf(buffer, sizeof buffer, spec.constData(), value);
    // snprintf returns the length it wanted, which can exceed the buffer; the bound stops the copy
    // at what was really written. A negative result is a failure and adds nothing.
    if (written > 0)
        out += QString::fromLatin1(buffer, std::min<int>(written, int(sizeof buffer) - 1));
}

void appendConversion(QString &out, FormatConversion c, const FormatArg *arg)
{
    const bool left = c.flags.contains('-');
    // Width and precision are bounded: no format string makes us allocate wildly.
    c.width = std::min(c.width, 4096);
    c.precision = std::min(c.precision, 4096);
    const char conversion = char(c.conversion.toLatin1());
    switch (conversion) {
    case 'd':
    case 'i': {
        qint64 v = arg ? arg->toSigned() : 0;
        // Narrowing keeps the low byte with its sign: "%hhd" of 300 prints 44.
        if (c.length == "hh")
            v = qint64(qint8(v));
        else if (c.length == "h")
            v = qint64(qint16(v));
        // The value is 64 bits wide by now, so "ll" replaces whatever length the format gave.
        appendPrintf(out, c, "ll", 'd', (long long)v);
        break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        quint64 v = arg ? arg->toUnsigned() : 0;
        if (c.length == "hh")
            v = quint8(v);
        else if (c.length == "h")
            v = quint16(v);
        appendPrintf(out, c, "ll", conversion, (unsigned long long)v);
        break;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        appendPrintf(out, c, "", conversion, arg ? arg->toReal() : 0.0);
        break;
    case 'c':
    case 'C': {
        // The number is a Unicode code point, not a byte. Code 0 adds no character, just the
        // padding.
        const char32_t code = char32_t(arg ? arg->toUnsigned() : 0);
        const QString text = code ? QString::fromUcs4(&code, 1) : QString();
        out += pad(text, c.width, left, -1);
        break;
    }
    case 's':
    case 'S':
        out += pad(arg ? arg->toText() : QStringLiteral("(null)"), c.width, left, c.precision);
        break;
    case '@':
        out += pad(arg ? arg->toDescription() : QStringLiteral("(null)"), c.width, left, c.precision);
        break;
    case 'p': {
        const void *p = arg ? arg->toPointer() : nullptr;
        // A null pointer prints as "0x0" here, but as "(null)" with "%@".
        out += pad(QStringLiteral("0x") + QString::number(quintptr(p), 16), c.width, left, -1);
        break;
    }
    default:
        break;
    }
}

} // namespace

QString formatArgs(const QString &format, const QList<FormatArg> &args)
{
    QString out;
    out.reserve(format.size() + 16 * args.size());
    qsizetype next = 0; // the next sequential argument
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = format[i];
        if (ch != QLatin1Char('%')) {
            out += ch;
            continue;
        }
        const qsizetype start = i++;
        if (i >= n) {
            out += ch;
            break;
        }
        FormatConversion c;
        // The format ended inside a conversion, so its text is kept from the '%' on.
        if (!readConversion(format, i, args, next, c)) {
            out += format.mid(start);
            break;
        }
        if (c.conversion == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        // No value is taken here, so in "%y %d" the "%d" still prints the first argument.
        if (!QStringLiteral("diuxXofFeEgGaAcCsS@p").contains(c.conversion)) {
            // Not a conversion we know: keep the text as it stands.
            out += format.mid(start, i - start + 1);
            continue;
        }
        const FormatArg *arg = argAt(args, c.position >= 0 ? c.position : next);
        // A positional conversion leaves the sequence alone: "%2$@ %@" prints the second argument,
        // then the first.
        if (c.position < 0)
            ++next;
        appendConversion(out, c, arg);
    }
    return out;
}

} // namespace pf
