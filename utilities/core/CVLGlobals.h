#include "AudioPlaybackController.h"
