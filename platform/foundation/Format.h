#pragma once
// printf-style formatting where "%@" takes any value and prints its
// description: objects through description(), QVariant values, strings.
// Everything else follows printf: flags, width, precision ("*" included),
// positional "%2$@". Integers print at the width they were given in, whatever
// the length modifier says ("%d" of a 64-bit value prints all of it); only
// "h" and "hh" narrow on purpose.
//
//   pf::format("failed %ld (%c%c%c%c): %@", code, a, b, c, d, error)
#include "Object.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <type_traits>

namespace pf {

class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Real, String, Variant, Pointer, Object };

    template <class T>
    requires std::is_integral_v<T> FormatArg(T v)
        : m_kind(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned), m_size(int(sizeof(T)))
    {
        if constexpr (std::is_signed_v<T>)
            m_int = qint64(v);
        else
            m_uint = quint64(v);
    }
    template <class T>
    requires std::is_enum_v<T> FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    template <class T>
    requires std::is_floating_point_v<T> FormatArg(T v) : m_kind(Kind::Real), m_real(double(v)) {}
    FormatArg(const char *s) : m_kind(Kind::String), m_string(s ? QString::fromUtf8(s) : QString()), m_nullString(!s) {}
    FormatArg(const QString &s) : m_kind(Kind::String), m_string(s) {}
    FormatArg(QLatin1StringView s) : m_kind(Kind::String), m_string(s) {}
    FormatArg(const QByteArray &s) : m_kind(Kind::String), m_string(QString::fromUtf8(s)) {}
    FormatArg(const QVariant &v) : m_kind(Kind::Variant), m_variant(v) {}
    FormatArg(const Error &e) : m_kind(Kind::String), m_string(e.description()) {}
    template <class T>
    requires std::is_base_of_v<Object, T> FormatArg(const std::shared_ptr<T> &o)
        : m_kind(Kind::Object), m_object(o.get()), m_hold(o)
    {
    }
    template <class T>
    requires std::is_base_of_v<Object, T> FormatArg(const T *o) : m_kind(Kind::Object), m_object(o) {}
    FormatArg(const void *p) : m_kind(Kind::Pointer), m_pointer(p) {}

    Kind kind() const { return m_kind; }
    qint64 toSigned() const;
    quint64 toUnsigned() const;
    double toReal() const;
    QString toText() const;        // "%s"
    QString toDescription() const; // "%@"
    const void *toPointer() const;

private:
    Kind m_kind;
    int m_size = 8; // bytes of the integer given, for "%u"/"%x" of a negative one
    qint64 m_int = 0;
    quint64 m_uint = 0;
    double m_real = 0;
    QString m_string;
    bool m_nullString = false;
    QVariant m_variant;
    const Object *m_object = nullptr;
    std::shared_ptr<const Object> m_hold;
    const void *m_pointer = nullptr;
};

// The text "%@" prints for a value: objects by description(), nil as "(null)",
// Null as "<null>", lists as "(a, b)", maps as "{k = v; }", numbers and strings as such.
QString describe(const QVariant &value);

QString formatArgs(const QString &format, const QList<FormatArg> &args);

template <class... Args> QString format(const QString &format, const Args &...args)
{
    return formatArgs(format, QList<FormatArg>{FormatArg(args)...});
}

} // namespace pf
