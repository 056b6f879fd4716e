#pragma once
// An object of the account service: what the service knows it by.
#include "Object.h"

#include <QString>

class CVLOrbObject : public pf::Object {
public:
    [[nodiscard]] QString objectId() const { return m_objectId; }
    void setObjectId(const QString &objectId) { m_objectId = objectId; }

private:
    QString m_objectId;
};
