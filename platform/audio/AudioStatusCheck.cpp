/*
 * Turns a nonzero audio status into a log line holding both its number and its four bytes as
 * characters; success logs nothing.
 */
#include "AudioStatusCheck.h"
#include "Log.h"

namespace pf {

QString audioStatusCode(AudioStatus status)
{
    const uint32_t u = uint32_t(status);
    QString out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((u >> shift) & 0xff);
        // Small negative codes come out as Latin-1 letters: -50 is 0xFFFFFFCE, giving "ÿÿÿÎ".
        out += c == 0 ? QChar(u'!') : QChar::fromLatin1(c);
    }
    return out;
}

QString audioStatusLine(AudioStatus status, const QString &what)
{
    // Code and text go in through one arg call, so a "%1" or "%2" inside `what` stays literal.
    return QStringLiteral("failed %1 (%2): %3").arg(qint64(status)).arg(audioStatusCode(status), what);
}

bool checkAudioStatus(AudioStatus status, const QString &what, const char *function)
{
    if (status == 0)
        return true;
    pf::log(function ? function : "checkAudioStatus", audioStatusLine(status, what));
    return false;
}

} // namespace pf
