#pragma once
// The base of the bridge's models that carry a music-library persistent ID.
#include <QVariant>

class CVLMediaEntity {
public:
    explicit CVLMediaEntity(quint64 persistentID) : m_persistentID(persistentID) {}
    CVLMediaEntity() = delete;

    QVariant entityPersistentID() const { return QVariant(m_persistentID); }
    quint64 persistentIDValue() const { return m_persistentID; }

private:
    quint64 m_persistentID;
};
