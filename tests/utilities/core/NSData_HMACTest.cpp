/*
 * Exercises the NSData_HMAC helpers for byte data: HMAC-SHA1 signatures, hexadecimal text, gzip
 * and zlib compression, and writing UTF-8 text to a file. Signatures are held against fixed
 * digests or Qt's own result, while hex and compression are also run forth and back. The failure
 * tests damage or limit a good gzip stream and check both the errno value and the zlib code kept
 * in the error.
 */
#include "NSData_HMAC.h"

#include "Log.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace NSData_HMAC;

namespace {

QByteArray repeated(char c, int n)
{
    return QByteArray(n, c);
}

// Packs the data in zlib's own wrapper rather than gzip's, so the inflater can be tested on both.
// size goes in as the buffer's capacity and comes back as the length written, which the truncation
// relies on.
QByteArray zlibFormat(const QByteArray &plain)
{
    uLongf size = compressBound(uLong(plain.size()));
    QByteArray out(qsizetype(size), '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                        reinterpret_cast<const Bytef *>(plain.constData()), uLong(plain.size()), 6),
              Z_OK);
    out.truncate(qsizetype(size));
    return out;
}

// Text that compresses, but not to nothing, so several buffer growths happen.
QByteArray sampleText(qsizetype size)
{
    QByteArray out;
    out.reserve(size);
    // The fixed seed gives the same text in every run. A token has at most seven bytes, so the
    // loop can overshoot by up to six, and the cut below makes the size exact.
    QRandomGenerator rng(42);
    while (out.size() < size)
        out.append(QByteArray::number(rng.bounded(1000000)) + (rng.bounded(4) ? " " : "\n"));
    out.truncate(size);
    return out;
}

class DataHelpers : public ::testing::Test {
protected:
    // The switch is shared by the whole process, so TearDown turns it on again for tests outside
    // this fixture.
    void SetUp() override { pf::setLogToStderr(false); }
    void TearDown() override { pf::setLogToStderr(true); }
};

} // namespace

TEST_F(DataHelpers, HmacSha1MatchesPublishedVectors)
{
    // RFC 2202 cases whose keys are valid as UTF-8 text.
    struct Case {
        // Each key byte is below 0x80, so its UTF-8 form is the same single byte; data is passed
        // as raw bytes and can hold 0xcd.
        QString key;
        QByteArray data;
        QString digest;
    } cases[] = {
        {QString::fromLatin1(repeated('\x0b', 20)), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {QString::fromLatin1(QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819")),
         repeated('\xcd', 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {QString::fromLatin1(repeated('\x0c', 20)), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hmacSHA1SignatureWithKey(c.data, c.key), c.digest) << c.data.constData();
}

TEST_F(DataHelpers, HmacKeyIsUtf8OfTheTextAndUuidKeyIsItsSixteenBytes)
{
    // A non-ASCII key is signed with its UTF-8 bytes, not Latin-1.
    const QString key = QStringLiteral("clé");
    // The key is 63 6c c3 a9 in UTF-8 but 63 6c e9 in Latin-1, so the digests differ and the
    // second check would catch the wrong encoding.
    EXPECT_EQ(
        hmacSHA1SignatureWithKey("abc", key),
        QString::fromLatin1(QMessageAuthenticationCode::hash("abc", key.toUtf8(), QCryptographicHash::Sha1).toHex()));
    EXPECT_NE(
        hmacSHA1SignatureWithKey("abc", key),
        QString::fromLatin1(QMessageAuthenticationCode::hash("abc", key.toLatin1(), QCryptographicHash::Sha1).toHex()));

    const QUuid uuid(QStringLiteral("0123ABCD-0000-4000-8000-00000000CDEF"));
    EXPECT_EQ(hmacSHA1SignatureWithUUID("abc", uuid), "54195c4ab6dbb3adf793bb5708c08e85f238290b");
}

TEST_F(DataHelpers, HexBothWays)
{
    EXPECT_EQ(hexadecimalString(QByteArray::fromHex("00ff10")), "00ff10");
    // Empty data answers a present, empty text (a null text would compare
    // equal to "" yet read as a missing value).
    const QString empty = hexadecimalString(QByteArray());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());

    // Digits are taken in pairs, so 00FF1 gives 00 and ff, and 1g gives 1 * 16 + 0 = 0x10. In the
    // last row é must count as one character: as two UTF-8 bytes it would form a pair of its own
    // and yield 00.
    struct Case {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"00FF1", QByteArray::fromHex("00ff")}, // trailing odd digit ignored
        {"zz", QByteArray(1, '\0')},            // non-digits count as 0
        {"aB9c", QByteArray::fromHex("ab9c")},
        {"", QByteArray()},
        {"1g", QByteArray::fromHex("10")},
        {"é1", QByteArray::fromHex("01")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dataFromHexidecimalString(c.text), c.bytes) << c.text.toStdString();

    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(dataFromHexidecimalString(hexadecimalString(all)), all);
}

TEST_F(DataHelpers, CompressionRoundTrips)
{
    for (qsizetype size : {qsizetype(1), qsizetype(100), qsizetype(70000), qsizetype(3 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        const QByteArray plain = sampleText(size);
        pf::Error error;
        const auto fromZlib = gzipInflateWithError(zlibFormat(plain), nullptr);
        EXPECT_TRUE(fromZlib.has_value());
        if (fromZlib) {
            EXPECT_EQ(*fromZlib, plain);
        }

        const auto gz = gzipDeflateWithError(plain, &error);
        EXPECT_TRUE(gz.has_value());
        if (!gz)
            continue;
        EXPECT_EQ(quint8(gz->at(0)), 0x1f); // gzip magic
        EXPECT_EQ(quint8(gz->at(1)), 0x8b);
        const auto back = gzipInflateWithError(*gz, &error);
        EXPECT_TRUE(back.has_value());
        if (back) {
            EXPECT_EQ(*back, plain);
        }
    }
    // Highly compressible input needs many growths of the output buffer.
    const QByteArray zeros(8 * 1024 * 1024, '\0');
    // Deflate reaches at most about 1032 to 1, so these 8 MiB shrink to roughly 8 KB, which says
    // little about the output size.
    const auto z = gzipInflateWithError(*gzipDeflateWithError(zeros, nullptr), nullptr);
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(*z, zeros);
}

TEST_F(DataHelpers, EmptyDataIsReturnedUnchanged)
{
    // An absent result would not equal an empty array, so this also proves that empty input counts
    // as success.
    EXPECT_EQ(gzipInflateWithError(QByteArray(), nullptr), QByteArray());
    EXPECT_EQ(gzipDeflateWithError(QByteArray(), nullptr), QByteArray());
}

TEST_F(DataHelpers, BadInputFailsWithPosixErrors)
{
    const QByteArray plain = sampleText(200000);
    const QByteArray gz = *gzipDeflateWithError(plain, nullptr);
    // The gzip trailer is eight bytes, a checksum and then the length. Cutting four leaves the
    // compressed data and the checksum whole, yet the stream must still be refused as incomplete.
    struct Case {
        const char *what;
        QByteArray input;
        qint64 code;
        qint64 zlibError;
    } cases[] = {
        {"not compressed", "this is plain text, not compressed", ENODATA, Z_DATA_ERROR},
        {"truncated", gz.left(gz.size() / 2), ENODATA, Z_DATA_ERROR},
        {"missing trailer", gz.left(gz.size() - 4), ENODATA, Z_DATA_ERROR},
        {"header only", gz.left(10), ENODATA, Z_DATA_ERROR},
        {"corrupt body",
         [&] {
             // Works on a copy, so gz stays whole. Bytes 20 to 59 lie beyond the ten-byte header,
             // so the header still passes and the damage is met in the compressed data.
             QByteArray b = gz;
             for (int i = 20; i < 60; ++i)
                 b[i] = char(0xff);
             return b;
         }(),
         ENODATA, Z_DATA_ERROR},
    };
    for (const auto &c : cases) {
        pf::Error error;
        EXPECT_FALSE(gzipInflateWithError(c.input, &error).has_value()) << c.what;
        EXPECT_EQ(error.domain, pf::kPOSIXErrorDomain) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what;
        EXPECT_EQ(error.userInfo.value(kZlibErrorKey).toLongLong(), c.zlibError) << c.what;
        EXPECT_EQ(error.localizedDescription(), "Could not decompress data.") << c.what;
        // Without an out-parameter the failure is still a plain nil.
        EXPECT_FALSE(gzipInflateWithError(c.input, nullptr).has_value()) << c.what;
    }
}

TEST_F(DataHelpers, InflatedSizeIsCapped)
{
    const QByteArray plain(1000000, 'x');
    const QByteArray gz = *gzipDeflateWithError(plain, nullptr);

    EXPECT_EQ(gzipInflateWithError(gz, nullptr, plain.size()), plain); // exactly at the cap
    // A cap of 0 allows no output rather than meaning unlimited, and 999999 is one byte short.
    // ENOMEM tells this apart from the ENODATA of damaged input.
    for (qsizetype cap : {qsizetype(0), qsizetype(1000), plain.size() - 1}) {
        SCOPED_TRACE(cap);
        pf::Error error;
        EXPECT_FALSE(gzipInflateWithError(gz, &error, cap).has_value());
        EXPECT_EQ(error.code, ENOMEM);
        EXPECT_EQ(error.userInfo.value(kZlibErrorKey).toLongLong(), Z_MEM_ERROR);
    }
    EXPECT_GT(kDefaultMaximumInflatedSize, plain.size());
}

TEST_F(DataHelpers, ZlibResultCheck)
{
    // Z_BUF_ERROR passes because zlib uses it for no progress possible, which more input or room
    // can cure. Z_NEED_DICT is positive, so a test for negative codes alone would let it through.
    struct Case {
        int rc;
        bool ok;
        qint64 code;
    } cases[] = {
        {Z_OK, true, 0},
        {Z_BUF_ERROR, true, 0},
        {Z_VERSION_ERROR, false, ENOSYS},
        {Z_MEM_ERROR, false, ENOMEM},
        {Z_DATA_ERROR, false, ENODATA},
        {Z_STREAM_ERROR, false, EINVAL},
        {Z_NEED_DICT, false, EINVAL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rc);
        pf::Error error;
        EXPECT_EQ(zlibInflate(false, c.rc, &error), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error.code, c.code);
            EXPECT_EQ(error.localizedDescription(), "Could not compress data.");
            EXPECT_EQ(error.userInfo.value(kZlibErrorKey).toInt(), c.rc);
        }
    }
}

TEST_F(DataHelpers, WritingDropsOnlyALeadingByteOrderMark)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    QFile(path).open(QIODevice::WriteOnly); // an old, longer file is replaced
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The first case writes six bytes, so any of these 100 left behind would show up in
        // readAll.
        f.write(QByteArray(100, 'o'));
    }
    // The mark is dropped only as the full EF BB BF at the start. Its first two bytes alone stay,
    // as does the euro sign, another three-byte sequence; a lone mark leaves an empty file and
    // still succeeds.
    struct Case {
        QByteArray in, out;
    } cases[] = {
        {"\xEF\xBB\xBFh\xC3\xA9llo", "h\xC3\xA9llo"},
        {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
        {"\xEF\xBB", "\xEF\xBB"},
        {"\xE2\x82\xAC plain", "\xE2\x82\xAC plain"},
        {"\xEF\xBB\xBF", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in.toHex().toStdString());
        pf::Error error;
        EXPECT_TRUE(fixUTF8intoURL(c.in, QUrl::fromLocalFile(path), &error));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.out);
    }
    pf::Error error;
    EXPECT_FALSE(fixUTF8intoURL("x", QUrl::fromLocalFile(dir.path()), &error)); // a folder
    EXPECT_FALSE(error.localizedDescription().isEmpty());
}
