#pragma once
// Errors travel with results, never as exceptions across layers.
#include <QString>
#include <QVariantMap>
#include <optional>
#include <variant>

namespace pf {

// The user-info key holding the human-readable description.
inline const QString kLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
inline const QString kUnderlyingErrorKey = QStringLiteral("NSUnderlyingError");
inline const QString kPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");

struct Error {
    QString domain;
    qint64 code = 0;
    QVariantMap userInfo;

    static Error make(const QString &domain, qint64 code, const QString &description = {});
    QString localizedDescription() const;
    QString description() const;
    bool operator==(const Error &o) const { return domain == o.domain && code == o.code; }
};

// A value or the error that prevented it. Never dropped unread: a caller that
// means to ignore a failure says so with a (void) cast and the reason.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_value(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_value); }
    explicit operator bool() const { return ok(); }
    T &value() { return std::get<T>(m_value); }
    const T &value() const { return std::get<T>(m_value); }
    T &operator*() { return value(); }
    const T &operator*() const { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    const Error &error() const { return std::get<Error>(m_value); }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> m_value;
};

// Result of an operation that yields nothing but can fail.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : m_error(std::move(error)) {}
    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace pf
