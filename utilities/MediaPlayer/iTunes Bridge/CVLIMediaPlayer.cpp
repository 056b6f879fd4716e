#include "CVLIMediaPlayer.h"

QString CVLIMediaPlayerVersion()
{
    return QStringLiteral("0.1");
}
