/*
 * Holds an optional 128-bit identifier and derives its text, byte, short-text and number forms.
 * The factories all end in a constructor, and both constructors go through setUuid, which keeps
 * the cached number in step with the identifier. The text and byte forms are computed on request
 * and are empty when there is no value. The installation identifier is read from the user
 * defaults, or created and stored there, and sharedAppUUID keeps that one object for the process.
 */
#include "CVLUUID.h"

#include <QHash>
#include <cstring>
#include <mutex>

namespace {

// QUuid::fromString answers the null identifier both for unreadable text and for a valid all-zero
// one; this check lets initWithString tell them apart.
bool isZeroText(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char('-')).remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    return digits.size() == 32 && digits.count(QLatin1Char('0')) == 32;
}

} // namespace

CVLUUID::CVLUUID() : CVLUUID(QUuid::createUuid()) {}

CVLUUID::CVLUUID(std::optional<QUuid> value)
{
    setUuid(value);
}

std::shared_ptr<CVLUUID> CVLUUID::uuid()
{
    return std::make_shared<CVLUUID>();
}

std::shared_ptr<CVLUUID> CVLUUID::initWithUUID(std::optional<QUuid> value)
{
    return std::make_shared<CVLUUID>(value);
}

std::shared_ptr<CVLUUID> CVLUUID::initWithString(const QString &text)
{
    const QUuid parsed = QUuid::fromString(text);
    if (parsed.isNull() && !isZeroText(text))
        return std::make_shared<CVLUUID>(std::nullopt);
    return std::make_shared<CVLUUID>(parsed);
}

std::shared_ptr<CVLUUID> CVLUUID::uuidFromString(const QString &text)
{
    return initWithString(text);
}

std::shared_ptr<CVLUUID> CVLUUID::initWithData(const std::optional<QByteArray> &data)
{
    QByteArray bytes = data.value_or(QByteArray()).left(16);
    // fromRfc4122 needs exactly 16 bytes. Missing data is padded too, so it gives the all-zero
    // identifier, not an object without a value.
    bytes.append(QByteArray(16 - bytes.size(), '\0'));
    return std::make_shared<CVLUUID>(QUuid::fromRfc4122(bytes));
}

std::shared_ptr<CVLUUID> CVLUUID::uuidFromData(const std::optional<QByteArray> &data)
{
    return initWithData(data);
}

void CVLUUID::setUuid(std::optional<QUuid> value)
{
    if (value == m_uuid)
        return;
    m_uuid = value;
    if (!m_uuid) {
        m_asNumber.reset();
        return;
    }
    const QByteArray bytes = m_uuid->toRfc4122();
    quint64 number = 0;
    // Going from byte 7 down to byte 0 leaves byte 0 lowest: 01 02 followed by six zero bytes
    // gives 0x0201, which is 513.
    for (int i = 7; i >= 0; --i)
        number = (number << 8) | quint8(bytes.at(i));
    m_asNumber = number;
}

std::optional<QString> CVLUUID::asString() const
{
    if (!m_uuid)
        return std::nullopt;
    return m_uuid->toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QByteArray> CVLUUID::asData() const
{
    if (!m_uuid)
        return std::nullopt;
    return m_uuid->toRfc4122();
}

std::optional<QString> CVLUUID::asShortString() const
{
    const auto text = asString();
    if (!text)
        return std::nullopt;
    if (text->size() <= 3)
        return text;
    return QStringLiteral("%1-%2").arg(text->left(4), text->right(4));
}

int CVLUUID::compare(const CVLUUID &other) const
{
    // A missing value against a present one gives 0 - 1 = -1, the reverse gives 1, and two missing
    // ones are equal.
    if (!m_uuid || !other.m_uuid)
        return int(bool(m_uuid)) - int(bool(other.m_uuid));
    const QByteArray a = m_uuid->toRfc4122();
    const QByteArray b = other.m_uuid->toRfc4122();
    const int r = std::memcmp(a.constData(), b.constData(), 16);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Built from the first eight bytes only: equal identifiers hash alike, and those differing only in
// the last eight bytes collide.
size_t CVLUUID::hash() const
{
    return m_asNumber ? qHash(*m_asNumber) : 0;
}

QString CVLUUID::description() const
{
    return asString().value_or(QStringLiteral("(null)"));
}

const QString &CVLUUID::sharedAppUUIDKey()
{
    static const QString key = QStringLiteral("com.corvelasoft.sharedAppUUID");
    return key;
}

std::shared_ptr<CVLUUID> CVLUUID::appUUIDFromDefaults(pf::UserDefaults &defaults)
{
    const QString stored = defaults.stringForKey(sharedAppUUIDKey());
    if (!stored.isEmpty())
        return uuidFromString(stored);
    auto created = uuid();
    defaults.setObject(*created->asString(), sharedAppUUIDKey());
    return created;
}

std::shared_ptr<CVLUUID> CVLUUID::sharedAppUUID()
{
    static std::once_flag once;
    static std::shared_ptr<CVLUUID> shared;
    // Concurrent first callers wait here, so two threads cannot each create and store an
    // identifier.
    std::call_once(once, [] { shared = appUUIDFromDefaults(*pf::UserDefaults::standardUserDefaults()); });
    return shared;
}
