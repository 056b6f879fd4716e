#pragma once
#include <QString>

#if defined(CVLIMEDIAPLAYER_BUILDING)
#define CVLIMEDIAPLAYER_EXPORT __attribute__((visibility("default")))
#else
#define CVLIMEDIAPLAYER_EXPORT
#endif

// Version of the media-library bridge, for the program's start-up line.
CVLIMEDIAPLAYER_EXPORT QString CVLIMediaPlayerVersion();
