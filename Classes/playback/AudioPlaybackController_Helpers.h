#pragma once
// Small helpers the controller's source files share.
#include "AudioPlaybackController.h"

#include <QCoreApplication>

namespace playbackdetail {

inline QString tr(const char *text)
{
    return QCoreApplication::translate("AudioPlaybackController", text);
}

// A value with nil and the null placeholder read as nothing.
inline QVariant valueOrNothing(const QVariant &value)
{
    return pf::isNilOrNull(value) ? QVariant() : value;
}

// A change record's new value, read as above.
inline QVariant newValue(const QVariantMap &change)
{
    return valueOrNothing(change.value(pf::kKeyValueChangeNewKey));
}

inline std::shared_ptr<AudioPlaybackController> controllerOf(const pf::ObjectRef &observer)
{
    return std::dynamic_pointer_cast<AudioPlaybackController>(observer);
}

} // namespace playbackdetail
