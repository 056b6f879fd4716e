#pragma once
// Encodings on byte buffers: keyed SHA-1 signatures, hexadecimal text and
// gzip/zlib compression.
#include "Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace NSData_HMAC {

// Decompressed output larger than this is refused unless the caller asks for
// another limit: compressed documents come from outside the program.
inline constexpr qsizetype kDefaultMaximumInflatedSize = qsizetype(256) * 1024 * 1024;

// HMAC-SHA1 of `data` under the UTF-8 bytes of `key`, as 40 lower-case hex digits.
QString hmacSHA1SignatureWithKey(const QByteArray &data, const QString &key);

// The same with the 16 bytes of `uuid` (in the order of its text form) as the key.
QString hmacSHA1SignatureWithUUID(const QByteArray &data, const QUuid &uuid);

// Two lower-case hex digits per byte; "" for empty data.
QString hexadecimalString(const QByteArray &data);

// Bytes from pairs of hex digits. A trailing odd character is ignored and any
// character that is not a hex digit counts as 0.
QByteArray dataFromHexidecimalString(const QString &text);

// Decompresses zlib or gzip data (the header is detected). Empty data comes back
// unchanged. Fails (nullopt, `error` filled when given) on damaged or truncated
// input and when the output would exceed `maximumSize` bytes.
std::optional<QByteArray> gzipInflateWithError(const QByteArray &data, pf::Error *error,
                                               qsizetype maximumSize = kDefaultMaximumInflatedSize);

// Compresses into the gzip format. Empty data comes back unchanged.
std::optional<QByteArray> gzipDeflateWithError(const QByteArray &data, pf::Error *error);

// Checks a zlib result: true for success and for a buffer error; otherwise logs
// it, fills `error` (POSIX domain, user-info "zlibError") and answers false.
bool zlibInflate(bool decompressing, int zlibRc, pf::Error *error);

// Writes `data` to the file at `url`, replacing it, without a leading UTF-8
// byte-order mark.
bool fixUTF8intoURL(const QByteArray &data, const QUrl &url, pf::Error *error);

// The user-info key that carries the zlib result code of a compression error.
inline const QString kZlibErrorKey = QStringLiteral("zlibError");

} // namespace NSData_HMAC
