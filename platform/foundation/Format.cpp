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
        for (qsizetype i = 0; i < hex.size(); i += 8) {
            if (i)
                out += QLatin1Char(' ');
            out += QString::fromLatin1(hex.mid(i, 8));
        }
        return out + QLatin1Char('>');
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::QUrl:
        return value.toUrl().toString();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QVariant &v : value.toList())
            parts << describe(v);
        return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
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

QString pad(QString text, int width, bool left, qsizetype precision)
{
    if (precision >= 0 && text.size() > precision)
        text.truncate(precision);
    if (width > text.size())
        text = left ? text.leftJustified(width) : text.rightJustified(width);
    return text;
}

} // namespace

QString formatArgs(const QString &format, const QList<FormatArg> &args)
{
    QString out;
    out.reserve(format.size() + 16 * args.size());
    qsizetype next = 0; // the next sequential argument
    const qsizetype n = format.size();
    auto argAt = [&](qsizetype index) -> const FormatArg * {
        return index >= 0 && index < args.size() ? &args[index] : nullptr;
    };
    auto readNumber = [&](qsizetype &i) {
        qint64 v = 0;
        while (i < n && format[i].isDigit())
            v = std::min<qint64>(v * 10 + format[i++].digitValue(), 1000000);
        return int(v);
    };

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
        // %n$ position
        qsizetype position = -1;
        {
            qsizetype j = i;
            const int number = readNumber(j);
            if (j > i && j < n && format[j] == QLatin1Char('$') && number > 0) {
                position = number - 1;
                i = j + 1;
            }
        }
        QByteArray flags;
        while (i < n && QStringLiteral("-+ #0'").contains(format[i]))
            flags += char(format[i++].toLatin1());
        int width = -1;
        if (i < n && format[i] == QLatin1Char('*')) {
            ++i;
            const FormatArg *a = argAt(next++);
            width = a ? int(a->toSigned()) : 0;
            if (width < 0) {
                flags += '-';
                width = -width;
            }
        } else if (i < n && format[i].isDigit()) {
            width = readNumber(i);
        }
        int precision = -1;
        if (i < n && format[i] == QLatin1Char('.')) {
            ++i;
            if (i < n && format[i] == QLatin1Char('*')) {
                ++i;
                const FormatArg *a = argAt(next++);
                precision = a ? int(a->toSigned()) : 0;
            } else {
                precision = readNumber(i);
            }
        }
        QByteArray length;
        while (i < n && QStringLiteral("hlqLzjt").contains(format[i]))
            length += char(format[i++].toLatin1());
        if (i >= n) {
            out += format.mid(start);
            break;
        }
        const QChar conversion = format[i];
        if (conversion == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        if (!QStringLiteral("diuxXofFeEgGaAcCsS@p").contains(conversion)) {
            // Not a conversion we know: keep the text as it stands.
            out += format.mid(start, i - start + 1);
            continue;
        }
        const FormatArg *arg = argAt(position >= 0 ? position : next);
        if (position < 0)
            ++next;
        const bool left = flags.contains('-');
        // Width and precision are bounded: no format string makes us allocate wildly.
        width = std::min(width, 4096);
        precision = std::min(precision, 4096);

        auto printfSpec = [&](const char *lengthModifier, char conv) {
            QByteArray spec = "%" + flags;
            if (width >= 0)
                spec += QByteArray::number(width);
            if (precision >= 0)
                spec += '.' + QByteArray::number(precision);
            return spec + lengthModifier + conv;
        };
        auto cprintf = [&](const QByteArray &spec, auto value) {
            char buffer[4200 + 400];
            const int written = std::snprintf(buffer, sizeof buffer, spec.constData(), value);
            if (written > 0)
                out += QString::fromLatin1(buffer, std::min<int>(written, int(sizeof buffer) - 1));
        };

        switch (conversion.toLatin1()) {
        case 'd':
        case 'i': {
            qint64 v = arg ? arg->toSigned() : 0;
            if (length == "hh")
                v = qint64(qint8(v));
            else if (length == "h")
                v = qint64(qint16(v));
            cprintf(printfSpec("ll", 'd'), (long long)v);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            quint64 v = arg ? arg->toUnsigned() : 0;
            if (length == "hh")
                v = quint8(v);
            else if (length == "h")
                v = quint16(v);
            cprintf(printfSpec("ll", char(conversion.toLatin1())), (unsigned long long)v);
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
            cprintf(printfSpec("", char(conversion.toLatin1())), arg ? arg->toReal() : 0.0);
            break;
        case 'c':
        case 'C': {
            const char32_t code = char32_t(arg ? arg->toUnsigned() : 0);
            const QString text = code ? QString::fromUcs4(&code, 1) : QString();
            out += pad(text, width, left, -1);
            break;
        }
        case 's':
        case 'S':
            out += pad(arg ? arg->toText() : QStringLiteral("(null)"), width, left, precision);
            break;
        case '@':
            out += pad(arg ? arg->toDescription() : QStringLiteral("(null)"), width, left, precision);
            break;
        case 'p': {
            const void *p = arg ? arg->toPointer() : nullptr;
            out += pad(QStringLiteral("0x") + QString::number(quintptr(p), 16), width, left, -1);
            break;
        }
        default:
            break;
        }
    }
    return out;
}

} // namespace pf
