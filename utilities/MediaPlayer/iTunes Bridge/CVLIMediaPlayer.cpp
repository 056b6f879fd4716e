#include "CVLIMediaPlayer.h"

#include "CVLDispatchManager.h"

// Tags the main queue when the library is loaded, before the program's main.
// The program carries the same initializer; whichever runs first sets the tag.
CVL_PREFIX_SETUP_AT_LOAD()

QString CVLIMediaPlayerVersion()
{
    return QStringLiteral("0.1");
}
