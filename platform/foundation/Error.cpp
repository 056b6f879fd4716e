/*
 * Builds errors and turns them into text. The description is stored only when one is given;
 * without it, the text is worked out from domain and code each time it is asked for.
 */
#include "Error.h"

namespace pf {

Error Error::make(const QString &domain, qint64 code, const QString &description)
{
    Error e{domain, code, {}};
    if (!description.isEmpty())
        e.userInfo.insert(kLocalizedDescriptionKey, description);
    return e;
}

QString Error::localizedDescription() const
{
    const QString text = userInfo.value(kLocalizedDescriptionKey).toString();
    if (!text.isEmpty())
        return text;
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(domain).arg(code);
}

QString Error::description() const
{
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(domain).arg(code).arg(localizedDescription());
}

} // namespace pf
