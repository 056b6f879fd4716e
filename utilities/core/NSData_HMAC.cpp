/*
 * Signs byte buffers, converts them to and from hexadecimal text, compresses and decompresses them
 * in memory, and writes them to a file without a byte-order mark. The functions that can fail
 * answer an empty optional or false and fill the caller's error when one is given. Both
 * compression loops run zlib against a growing buffer: `produced` counts the valid output bytes,
 * and the output pointer is worked out again on each turn because a resize may move the buffer.
 * Their `fail` helpers go through zlibInflate, which logs the zlib code and translates it into a
 * POSIX error.
 */
#include "NSData_HMAC.h"

#include "Log.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <cerrno>
#include <zlib.h>

namespace NSData_HMAC {

namespace {

QString signature(const QByteArray &data, const QByteArray &key)
{
    const QByteArray digest = QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex());
}

// The digit 0 has no branch of its own: it shares the final 0 with characters that are not hex
// digits. For example, 'b' gives 98 - 97 + 10 = 11.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'1' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return 0;
}

// Codes without a case, such as Z_STREAM_ERROR, become EINVAL; zlibInflate keeps the exact zlib
// code in the error's user info.
qint64 posixCodeForZlib(int zlibRc)
{
    switch (zlibRc) {
    case Z_VERSION_ERROR:
        return ENOSYS;
    case Z_MEM_ERROR:
        return ENOMEM;
    case Z_DATA_ERROR:
        return ENODATA;
    default:
        return EINVAL;
    }
}

// zlib counts in 32-bit units; larger buffers are handed over in slices.
uInt clampToUInt(qsizetype n)
{
    return n > qsizetype(UINT_MAX) ? UINT_MAX : uInt(n);
}

} // namespace

QString hmacSHA1SignatureWithKey(const QByteArray &data, const QString &key)
{
    return signature(data, key.toUtf8());
}

QString hmacSHA1SignatureWithUUID(const QByteArray &data, const QUuid &uuid)
{
    return signature(data, uuid.toRfc4122());
}

QString hexadecimalString(const QByteArray &data)
{
    // Empty data is the empty text, never a missing one: callers store and
    // compare the answer, and a null text reads as "no value" there.
    if (data.isEmpty())
        return QStringLiteral("");
    return QString::fromLatin1(data.toHex());
}

QByteArray dataFromHexidecimalString(const QString &text)
{
    const qsizetype length = text.size() / 2;
    QByteArray out(length, '\0');
    // The first digit of a pair is the high half: "4aF" has length 1 and gives 0x4A, while "g7"
    // gives 0x07.
    for (qsizetype i = 0; i < length; ++i)
        out[i] = char((hexValue(text.at(2 * i)) << 4) | hexValue(text.at(2 * i + 1)));
    return out;
}

bool zlibInflate(bool decompressing, int zlibRc, pf::Error *error)
{
    // Z_BUF_ERROR only says that no progress was possible with the buffers at hand, so it is no
    // failure here. A caller that wants it reported must pass another code.
    if (zlibRc == Z_OK || zlibRc == Z_BUF_ERROR)
        return true;
    PF_LOG(QStringLiteral("zlib error: %1").arg(zlibRc));
    if (error) {
        *error = pf::Error::make(pf::kPOSIXErrorDomain, posixCodeForZlib(zlibRc),
                                 decompressing ? QStringLiteral("Could not decompress data.")
                                               : QStringLiteral("Could not compress data."));
        error->userInfo.insert(kZlibErrorKey, qint64(zlibRc));
    }
    return false;
}

std::optional<QByteArray> gzipInflateWithError(const QByteArray &data, pf::Error *error, qsizetype maximumSize)
{
    if (data.isEmpty())
        return data;
    // The answer of zlibInflate is dropped on purpose; it is called to log the code and fill
    // `error`.
    const auto fail = [&](int rc) -> std::optional<QByteArray> {
        zlibInflate(true, rc, error);
        return std::nullopt;
    };

    // The first buffer holds the input size plus one step, and later growth adds one step at a
    // time. For 1000 input bytes the step is 500 + 16384 = 16884, so the sizes run 17884, 34768
    // and so on up to the limit.
    const qsizetype step = data.size() / 2 + 16384;
    QByteArray decompressed;
    // A negative limit counts as 0, and with a limit of 0 any non-empty input fails on the first
    // turn.
    maximumSize = std::max<qsizetype>(maximumSize, 0);
    const qsizetype initialSize = std::min(data.size() + step, maximumSize);
    decompressed.resize(initialSize, '\0');
    if (decompressed.size() != initialSize)
        return fail(Z_MEM_ERROR);

    z_stream strm{};
    strm.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    strm.avail_in = clampToUInt(data.size());
    // 47 is 15 + 32: the largest window, plus zlib's request to detect a zlib or gzip header. If
    // this call fails there is no stream state to release, so the return below needs no
    // inflateEnd.
    int rc = inflateInit2(&strm, 47);
    if (rc != Z_OK)
        return fail(rc);
    PF_TRACE(QStringLiteral("inflate: %1; decompressed.length: %2").arg(data.size()).arg(decompressed.size()));

    qsizetype produced = 0;
    rc = Z_OK;
    for (;;) {
        // The end is tested before the size limit, so a stream that reports its end with exactly
        // `maximumSize` bytes produced is still accepted. Truncating then removes the unused zero
        // fill.
        if (rc == Z_STREAM_END) {
            rc = inflateEnd(&strm);
            if (rc != Z_OK)
                return fail(rc);
            decompressed.truncate(produced);
            return decompressed;
        }
        // Z_BUF_ERROR stays in the loop, because more output room or the next input slice may let
        // zlib go on. Everything else, Z_NEED_DICT included, releases the stream and fails.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            inflateEnd(&strm);
            return fail(rc);
        }
        if (produced >= decompressed.size()) {
            // Output is capped: compressed input from outside must not be able
            // to claim unbounded memory.
            if (decompressed.size() >= maximumSize) {
                PF_LOG(QStringLiteral("inflate: output exceeds %1 bytes").arg(maximumSize));
                inflateEnd(&strm);
                return fail(Z_MEM_ERROR);
            }
            const qsizetype wanted = std::min(decompressed.size() + step, maximumSize);
            decompressed.resize(wanted, '\0');
            if (decompressed.size() != wanted) {
                PF_LOG(QStringLiteral("Failed to increase decompressed data length! Should be %1 found %2")
                           .arg(wanted)
                           .arg(decompressed.size()));
                inflateEnd(&strm);
                return fail(Z_MEM_ERROR);
            }
            PF_TRACE(QStringLiteral("inflate: decompressed.length: %1").arg(decompressed.size()));
        }
        // The position comes from next_in, since avail_in covers only the current slice. Refilling
        // avail_in on each turn is what feeds input beyond 4 GiB to zlib.
        const qsizetype consumed = qsizetype(strm.next_in - reinterpret_cast<const Bytef *>(data.constData()));
        strm.avail_in = clampToUInt(data.size() - consumed);
        strm.next_out = reinterpret_cast<Bytef *>(decompressed.data() + produced);
        strm.avail_out = clampToUInt(decompressed.size() - produced);
        const uLong inBefore = strm.total_in;
        const uLong outBefore = strm.total_out;
        rc = inflate(&strm, Z_SYNC_FLUSH);
        // Only the difference of the totals is used, so it stays right even where uLong has 32
        // bits and the running total wraps.
        produced += qsizetype(strm.total_out - outBefore);
        if (rc == Z_BUF_ERROR && strm.total_in == inBefore && strm.total_out == outBefore &&
            produced < decompressed.size()) {
            // Room to write but nothing consumed or produced: the stream ends
            // before its end marker.
            PF_LOG(QStringLiteral("inflate: compressed data ends early"));
            inflateEnd(&strm);
            // Z_DATA_ERROR replaces the Z_BUF_ERROR in `rc`, which zlibInflate would take for
            // success and so leave `error` unfilled.
            return fail(Z_DATA_ERROR);
        }
    }
}

std::optional<QByteArray> gzipDeflateWithError(const QByteArray &data, pf::Error *error)
{
    if (data.isEmpty())
        return data;
    const auto fail = [&](int rc) -> std::optional<QByteArray> {
        zlibInflate(false, rc, error);
        return std::nullopt;
    };
    constexpr qsizetype kStep = 16384;
    QByteArray compressed;
    compressed.resize(kStep, '\0');

    z_stream strm{};
    strm.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    strm.avail_in = clampToUInt(data.size());
    // 31 is 15 + 16: the largest window, with 16 asking zlib for a gzip header and trailer.
    int rc = deflateInit2(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK)
        return fail(rc);
    PF_TRACE(QStringLiteral("deflate: %1").arg(data.size()));

    qsizetype produced = 0;
    rc = Z_OK;
    for (;;) {
        // Z_STREAM_END, the normal way out, shares this branch with the errors because both must
        // release the stream. If the release itself fails after a complete stream, its code is the
        // one reported.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            const int endRc = deflateEnd(&strm);
            if (rc == Z_STREAM_END && endRc == Z_OK) {
                compressed.truncate(produced);
                return compressed;
            }
            return fail(rc == Z_STREAM_END ? endRc : rc);
        }
        // Z_FINISH is repeated with more room until zlib reports the end. An output of 40000 bytes
        // takes buffers of 16384, 32768 and 49152 bytes and is then cut to 40000.
        if (rc == Z_BUF_ERROR || produced >= compressed.size()) {
            const qsizetype wanted = compressed.size() + kStep;
            compressed.resize(wanted, '\0');
            if (compressed.size() != wanted) {
                deflateEnd(&strm);
                return fail(Z_MEM_ERROR);
            }
            PF_TRACE(QStringLiteral("deflate: compressed.length: %1").arg(compressed.size()));
        }
        const qsizetype consumed = qsizetype(strm.next_in - reinterpret_cast<const Bytef *>(data.constData()));
        strm.avail_in = clampToUInt(data.size() - consumed);
        strm.next_out = reinterpret_cast<Bytef *>(compressed.data() + produced);
        strm.avail_out = clampToUInt(compressed.size() - produced);
        const uLong outBefore = strm.total_out;
        rc = deflate(&strm, Z_FINISH);
        produced += qsizetype(strm.total_out - outBefore);
    }
}

bool fixUTF8intoURL(const QByteArray &data, const QUrl &url, pf::Error *error)
{
    // A URL without the file scheme is used as a path in its text form.
    QFile file(url.isLocalFile() ? url.toLocalFile() : url.toString());
    const auto failWith = [&](const QString &message) {
        if (error)
            *error = pf::Error::make(pf::kPOSIXErrorDomain, EIO, message);
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failWith(file.errorString());
    // The view skips the mark without copying the data. Only one mark is removed, and empty data
    // leaves an empty file.
    QByteArrayView bytes(data);
    if (bytes.startsWith(QByteArrayView("\xEF\xBB\xBF", 3)))
        bytes = bytes.sliced(3);
    const bool written = file.write(bytes.data(), bytes.size()) == bytes.size();
    const QString problem = file.errorString();
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        return failWith(problem);
    return true;
}

} // namespace NSData_HMAC
