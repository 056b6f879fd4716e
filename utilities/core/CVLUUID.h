#pragma once
// A 128-bit universally unique identifier with its text, byte, short-text and
// 64-bit number forms.
#include "Object.h"
#include "UserDefaults.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

class CVLUUID : public pf::Object {
public:
    // A new random (version 4) identifier.
    CVLUUID();
    // Wraps the given value; none leaves the object without a value.
    explicit CVLUUID(std::optional<QUuid> value);

    static std::shared_ptr<CVLUUID> uuid();
    static std::shared_ptr<CVLUUID> initWithUUID(std::optional<QUuid> value);
    // Parses the 36-character text form; text that is no identifier gives no value.
    static std::shared_ptr<CVLUUID> initWithString(const QString &text);
    static std::shared_ptr<CVLUUID> uuidFromString(const QString &text);
    // The first 16 bytes; shorter data is padded with zero bytes at the end.
    static std::shared_ptr<CVLUUID> initWithData(const std::optional<QByteArray> &data);
    static std::shared_ptr<CVLUUID> uuidFromData(const std::optional<QByteArray> &data);

    // This installation's identifier: read from the user defaults, or created
    // and stored there on first use; the same object for the whole process.
    static std::shared_ptr<CVLUUID> sharedAppUUID();
    // The defaults key of the installation identifier.
    static const QString &sharedAppUUIDKey();
    // The first-use step of sharedAppUUID on the given defaults.
    static std::shared_ptr<CVLUUID> appUUIDFromDefaults(pf::UserDefaults &defaults);

    const std::optional<QUuid> &uuidValue() const { return m_uuid; }
    void setUuid(std::optional<QUuid> value);

    std::optional<QString> asString() const;
    std::optional<QByteArray> asData() const;
    std::optional<QString> asShortString() const;
    // The first eight bytes read as a little-endian unsigned number.
    std::optional<quint64> asNumber() const { return m_asNumber; }

    // -1, 0 or 1; no value orders first, else the bytes compare big-endian.
    int compare(const CVLUUID &other) const;
    bool isEqual(const CVLUUID &other) const { return compare(other) == 0; }
    size_t hash() const;
    QString description() const override;

    bool operator==(const CVLUUID &other) const { return isEqual(other); }

private:
    std::optional<QUuid> m_uuid;
    std::optional<quint64> m_asNumber;
};
