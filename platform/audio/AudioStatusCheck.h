#pragma once
// One place that turns audio status codes into log lines.
#include "AudioTypes.h"
#include <QString>

namespace pf {

// "failed <status> (<c><c><c><c>): <what>" — the four bytes of the status from
// the most significant down, each as a character or "!" for a zero byte.
QString audioStatusLine(AudioStatus status, const QString &what);

// The four characters alone, as above.
QString audioStatusCode(AudioStatus status);

// True for 0; otherwise logs audioStatusLine through pf::log and answers false.
// Not for render threads: use audioStatusOK there.
bool checkAudioStatus(AudioStatus status, const QString &what, const char *function = nullptr);

inline bool audioStatusOK(AudioStatus status)
{
    return status == 0;
}

} // namespace pf

#define PF_CHECK_AUDIO(status, what) ::pf::checkAudioStatus((status), (what), __func__)
