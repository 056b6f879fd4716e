#pragma once
// Runs a piece of work that may throw and turns whatever it throws into an
// error, so that one bad library entry ends only its own step of a sync.
#include "CVLIMediaPlayer.h"
#include "Error.h"

#include <functional>

class CVLIMEDIAPLAYER_EXPORT ObjcExceptions {
public:
    // True when `work` returned normally. Otherwise false and `error` (when
    // given) holds the thrown type's name as its domain, code 0, and the
    // exception's what() under the description key.
    [[nodiscard]] static bool catchException(const std::function<void()> &work, pf::Error *error);
};
