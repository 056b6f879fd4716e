#pragma once
// What the playback-parameter formatters take from the playback controller:
// its ranges (to clamp typed values) and its default playback parameters (the
// default of an empty entry). The controller installs itself when it is made;
// tests install small objects. Both are held weakly. Without ranges typed
// values are not clamped; without a source of defaults no default is bound.
#include "CVLPlaybackParamsRangeProcotol.h"
#include "Object.h"

#include <QString>
#include <memory>

namespace CVLPlaybackParamsProvider {

// The defaults of a parameter are read at `defaultsKeyPath` + "." + its key
// from `defaultsSource` (at the key alone when the path is empty), so a
// replaced set of defaults is followed.
void setShared(const std::shared_ptr<const CVLPlaybackParamsRangeProcotol> &ranges, const pf::ObjectRef &defaultsSource,
               const QString &defaultsKeyPath = {});
std::shared_ptr<const CVLPlaybackParamsRangeProcotol> ranges();
pf::ObjectRef defaultsSource();
// The key path of a parameter's default in the source.
QString defaultKeyPath(const QString &parameterKey);

// The key at which the playback controller answers its pan modes (a list of
// maps with a "name"). Defined here so that the controls below the controller
// read it by the controller's own name for it.
inline const QString panModesKey = QStringLiteral("panModes");

} // namespace CVLPlaybackParamsProvider
