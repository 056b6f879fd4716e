#pragma once
// Small helpers the controller's source files share.
#include "AudioPlaybackController.h"

#include <QCoreApplication>

namespace playbackdetail {

inline QString tr(const char *text)
{
    return QCoreApplication::translate("AudioPlaybackController", text);
}

// A change record's new value; nil and the null placeholder read as nothing.
inline QVariant newValue(const QVariantMap &change)
{
    const QVariant value = change.value(pf::kKeyValueChangeNewKey);
    return pf::isNilOrNull(value) ? QVariant() : value;
}

inline std::shared_ptr<AudioPlaybackController> controllerOf(const pf::ObjectRef &observer)
{
    return std::dynamic_pointer_cast<AudioPlaybackController>(observer);
}

} // namespace playbackdetail
