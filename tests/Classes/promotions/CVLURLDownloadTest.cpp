// One download against the loopback HTTPS server: statuses and texts, the
// file it writes and its name, the ends that must call the completion once,
// and the caps and time-outs of the network layer beneath it.
#include "CVLURLDownload.h"
#include "HttpsTestServer.h"
#include "NetworkAccess.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace cvlurldownloadtest {

using Reply = pftest::HttpsTestServer::Reply;

// Gives each test its own server and folder. The downloads directory is not created here, so a
// test that does not make it itself relies on the download to do so.
struct Fixture {
    pftest::HttpsTestServer server;
    QTemporaryDir folder;
    QUrl directory = QUrl::fromLocalFile(folder.path() + QStringLiteral("/downloads"));

    Fixture() { pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities()); }
    ~Fixture()
    {
        // Both time-outs are static and apply to every download in the process. Setting them back
        // to 0 keeps one test's short limits from reaching the next.
        CVLURLDownload::setStallTimeoutForTesting(0);
        CVLURLDownload::setTotalTimeoutForTesting(0);
    }

    // Hidden files are listed as well, so a saved ".bashrc" or a leftover whose name begins with a
    // dot shows up in the comparisons.
    QStringList files() const { return QDir(directory.toLocalFile()).entryList(QDir::Files | QDir::Hidden); }
    QByteArray contents(const QString &name) const
    {
        QFile file(directory.toLocalFile() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// One download run to its end: what its completion saw, and how often it ran.
struct Ended {
    std::shared_ptr<CVLURLDownload> download;
    int completions = 0;
    // Captured inside the completion because localFileURL() is empty again once the download has
    // ended; it stays empty for a transfer that failed.
    QString fileDuringCompletion;
    QByteArray bytesDuringCompletion;
};

// Starts one download, spins the event loop until its completion has run, then a little longer to
// catch a second call. A completion that does not come within 30 seconds is recorded as a failure,
// but the function still returns what it has.
Ended runDownload(const QUrl &url, const QUrl &directory, const QVariantMap &info = {})
{
    auto ended = std::make_shared<Ended>();
    // The download owns its completion block and Ended owns the download, so a strong pointer
    // captured in the block would form a cycle and neither would be freed.
    std::weak_ptr<Ended> weak = ended;
    ended->download = CVLURLDownload::downloadWithURL(url, directory, info, [weak](const auto &download) {
        auto seen = weak.lock();
        if (!seen)
            return;
        ++seen->completions;
        seen->fileDuringCompletion = QFileInfo(download->localFileURL().toLocalFile()).fileName();
        // Without a file there is nothing to read. The call has already been counted above, so
        // failures are checked for a single completion too.
        if (download->localFileURL().isEmpty())
            return;
        QFile file(download->localFileURL().toLocalFile());
        if (file.open(QIODevice::ReadOnly))
            seen->bytesDuringCompletion = file.readAll();
    });
    // Started only after the download is stored in ended, so the completion finds a fully set up
    // object.
    ended->download->startDownload();
    EXPECT_TRUE(pftest::spinUntil([&] { return ended->completions > 0; }, std::chrono::seconds(30)))
        << url.toString().toStdString();
    // A late second report would show here.
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    // The copy shares the same download, so callers can still query its final state after ended is
    // gone.
    Ended result = *ended;
    // Callers keep the download after this point; with an empty block nothing can report into a
    // finished run.
    result.download->setCompletionBlock({});
    return result;
}

TEST(URLDownload, EndsOfATransfer)
{
    Fixture f;
    // Half a second makes /stalled.wav fail quickly, while the dripping reply further down still
    // stays well inside it.
    CVLURLDownload::setStallTimeoutForTesting(500);
    const QByteArray body = "RIFF-song-bytes";
    f.server.setReply("/song.wav", {"200 OK", "Content-Type: audio/wav\r\n", body});
    f.server.setReply("/chunked.wav", Reply{"200 OK", {}, QByteArray(5000, 'c'), true});
    f.server.setReply("/named", {"200 OK", "Content-Disposition: attachment; filename=\"my song.mp3\"\r\n", body});
    f.server.setReply("/rfc5987",
                      {"200 OK",
                       "Content-Disposition: attachment; filename*=UTF-8''%C3%A9t%C3%A9.mp3; filename=\"x.mp3\"\r\n",
                       body});
    f.server.setReply("/path-name",
                      {"200 OK", "Content-Disposition: attachment; filename=\"../../.bashrc\"\r\n", body});
    f.server.setReply("/server-error", {"500 Internal Server Error", {}, "oops"});
    // Four bytes are sent but 10 GB are announced, so the refusal has to come from the declared
    // length and not from the bytes received.
    f.server.setReply("/huge.wav", Reply{"200 OK", {}, "RIFF", false, qint64(10) * 1000 * 1000 * 1000});
    // Announces 100 bytes and sends 50, so the connection ends before the body is complete.
    f.server.setReply("/cut.wav", Reply{"200 OK", {}, QByteArray(50, 'x'), false, 100});
    f.server.setReply("/stalled.wav", Reply{"200 OK", {}, QByteArray(100, 's'), false, -1, true});
    f.server.setReply(
        "/to-http",
        {"302 Found", "Location: http://127.0.0.1:" + QByteArray::number(f.server.port()) + "/song.wav\r\n", {}});
    f.server.setReply("/to-https", {"302 Found", "Location: /song.wav\r\n", {}});
    f.server.setReply("/loop", {"302 Found", "Location: /loop\r\n", {}});
    f.server.setReply("/ping", {"302 Found", "Location: /pong\r\n", {}});
    f.server.setReply("/pong", {"302 Found", "Location: /ping\r\n", {}});
    // Chunked, so no length is announced. The 20,000 byte limit given in its row can only be
    // noticed while the 50,000 bytes are arriving.
    f.server.setReply("/endless", Reply{"200 OK", {}, QByteArray(50000, 'e'), true});
    Reply drip{"200 OK", {}, QByteArray(100, 'd')};
    // 100 bytes at 50 ms each take about 5 seconds: every pause is a tenth of the 500 ms stall
    // limit, but the sum is far beyond the 1500 ms total set for it below.
    drip.dripMilliseconds = 50; // each byte well within the stall time, the whole past the total
    f.server.setReply("/drip.wav", drip);
    // Each é takes six bytes once encoded. Of 242 bytes the extension uses 4, leaving 238, which
    // holds 39 whole characters (234 bytes); a fortieth would need 240.
    f.server.setReply(
        "/long-name",
        {"200 OK",
         "Content-Disposition: attachment; filename*=UTF-8''" + QByteArray("%C3%A9").repeated(300) + ".wav\r\n", body});

    struct Row {
        const char *path;
        QVariantMap info;
        int status;
        // Left empty where the wording is not checked, as for /cut.wav.
        QString text;
        QString file; // the file left in the folder; empty for none
        qint64 length;
    };
    const QString tooLarge = QStringLiteral("The file is larger than Practyx accepts.");
    // Names are stored percent-encoded, so "my song.mp3" is on disk as "my%20song.mp3", with the
    // escape really in the name. The extra info's name replaces the one from the address, and a
    // header name loses its folders before it is used.
    const Row rows[] = {
        {"/song.wav", {}, 6, "Complete", "song.wav", body.size()},
        {"/chunked.wav", {}, 6, "Complete", "chunked.wav", 5000},
        {"/named", {}, 6, "Complete", "my%20song.mp3", body.size()},
        {"/song.wav",
         {{kCVLURLDownloadExtraInfoFileNameKey, "take two.wav"}},
         6,
         "Complete",
         "take%20two.wav",
         body.size()},
        {"/rfc5987", {}, 6, "Complete", "%C3%A9t%C3%A9.mp3", body.size()},
        {"/path-name", {}, 6, "Complete", ".bashrc", body.size()},
        {"/missing.wav", {}, 5, "Failed Not Found", {}, 0},
        {"/server-error", {}, 5, "Failed Internal Server Error", {}, 0},
        {"/huge.wav", {}, 5, tooLarge, {}, 0},
        {"/to-http", {}, 5, "The download was redirected to an address that is not secure.", {}, 0},
        {"/to-https", {}, 6, "Complete", "to-https", body.size()},
        // A failed transfer leaves nothing of what it wrote.
        {"/stalled.wav", {}, 5, "The server did not answer in time.", {}, 0},
        {"/cut.wav", {}, 5, {}, {}, 0},
        {"/endless", {{kCVLURLDownloadExtraInfoMaxBytesKey, 20000}}, 5, tooLarge, {}, 0},
        {"/loop", {}, 5, "The download was redirected too many times.", {}, 0},
        {"/ping", {}, 5, "The download was redirected too many times.", {}, 0},
        // Cut to 242 bytes, then on a whole character before it is encoded: 39 of the 300.
        {"/long-name", {}, 6, "Complete", QString("%C3%A9").repeated(39) + ".wav", body.size()},
    };

    for (const Row &row : rows) {
        // Each row starts without the folder. A leftover song.wav would otherwise give the next
        // download of that name a number, and files() would list more than this row's result.
        QDir(f.directory.toLocalFile()).removeRecursively();
        Ended run = runDownload(QUrl(f.server.url(QString::fromLatin1(row.path))), f.directory, row.info);
        const auto &d = *run.download;
        SCOPED_TRACE(row.path);
        EXPECT_EQ(run.completions, 1);
        EXPECT_EQ(d.downloadStatus(), row.status) << d.statusString().toStdString();
        if (!row.text.isEmpty()) {
            EXPECT_EQ(d.statusString(), row.text);
        }
        // Compares the whole listing, so a partial or temporary file left beside the expected one
        // fails the row as well.
        EXPECT_EQ(f.files(), row.file.isEmpty() ? QStringList() : QStringList{row.file});
        EXPECT_EQ(d.currentLength(), row.length);
        // Both values are reset at the end even when the server announced a length, and without an
        // expected length the percentage is -1.
        EXPECT_EQ(d.expectedLength(), -1);
        EXPECT_EQ(d.downloadPercent(), -1.0f);
        // Only the address is cleared: for a completed download the file itself is still in the
        // folder, as the listing above shows.
        EXPECT_TRUE(d.localFileURL().isEmpty());
        if (row.status == 6) {
            // While the completion ran, the file held every byte.
            EXPECT_EQ(run.fileDuringCompletion, row.file);
            EXPECT_EQ(run.bytesDuringCompletion.size(), row.length);
        }
    }

    // A body that keeps the stall timer going ends at the total deadline, its file removed.
    QDir(f.directory.toLocalFile()).removeRecursively();
    // Set only now, so that the rows above run without this short overall limit.
    CVLURLDownload::setTotalTimeoutForTesting(1500);
    Ended run = runDownload(QUrl(f.server.url(QStringLiteral("/drip.wav"))), f.directory);
    EXPECT_EQ(run.completions, 1);
    EXPECT_EQ(run.download->downloadStatus(), 5);
    EXPECT_EQ(run.download->statusString(), QStringLiteral("The download took too long."));
    EXPECT_EQ(f.files(), QStringList());
}

// Addresses that cannot be fetched must still end as Failed with exactly one completion, since a
// caller waiting for it would otherwise wait for good.
TEST(URLDownload, RefusedAddressesStillEndOnce)
{
    Fixture f;
    struct Row {
        QString url;
    };
    // Port 1 on the loopback refuses the connection.
    const Row rows[] = {
        {QStringLiteral("https://127.0.0.1:1/x.wav")},
        {f.server.url(QStringLiteral("/song.wav")).replace(QLatin1String("https:"), QLatin1String("http:"))},
        {QStringLiteral("ftp://127.0.0.1/x.wav")},
        {QStringLiteral("file:///etc/passwd")}};
    for (const Row &row : rows) {
        Ended run = runDownload(QUrl(row.url), f.directory);
        EXPECT_EQ(run.completions, 1) << row.url.toStdString();
        EXPECT_EQ(run.download->downloadStatus(), CVLURLDownload::Failed) << row.url.toStdString();
        // The wording differs with the cause, so only its presence is required.
        EXPECT_FALSE(run.download->statusString().isEmpty());
    }
    EXPECT_TRUE(f.server.requests().isEmpty());
    EXPECT_TRUE(f.files().isEmpty());
}

TEST(URLDownload, ProgressWhileRunningAndCancel)
{
    Fixture f;
    // The server sends half of 2,048,000 bytes and waits.
    f.server.setReply("/half.wav", Reply{"200 OK", {}, QByteArray(2'048'000, 'h'), false, -1, true});
    // 4000 bytes of which half arrive, with the final flag leaving the length out. The expected
    // length therefore stays -1 and neither the text nor the percentage can show progress.
    f.server.setReply("/unsized.wav", Reply{"200 OK", {}, QByteArray(4000, 'u'), false, -1, true, true});
    struct Row {
        const char *path;
        QString text;
        float percent;
        qint64 expected;
        qint64 received;
    };
    // The text counts in units of 1024 bytes: 1,024,000 / 1024 gives 1000 and 2,048,000 / 1024
    // gives 2000. The fraction 0.5 is exact in a float, so plain equality holds.
    const Row rows[] = {
        {"/half.wav", QStringLiteral("Downloading (1000 / 2000 KB)"), 0.5f, 2'048'000, 1'024'000},
        {"/unsized.wav", QStringLiteral("Downloading"), -1.0f, -1, 2000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        int completions = 0;
        QList<qint32> statuses;
        auto d = CVLURLDownload::downloadWithURL(QUrl(f.server.url(QString::fromLatin1(row.path))), f.directory, {},
                                                 [&](const auto &) { ++completions; });
        // Watched for the download's whole life: never removed.
        (void)d->addStatusObserver([&](const auto &download) { statuses.append(download->downloadStatus()); });
        d->startDownload();
        // The server stalls at exactly this count, so the values checked next cannot move on while
        // they are read.
        ASSERT_TRUE(pftest::spinUntil([&] { return d->currentLength() == row.received; }));
        EXPECT_EQ(d->downloadStatus(), CVLURLDownload::Downloading);
        EXPECT_EQ(d->statusString(), row.text);
        EXPECT_EQ(d->downloadPercent(), row.percent);
        EXPECT_EQ(d->expectedLength(), row.expected);
        // Cancelling takes effect within this call: status, text, length and completion are all
        // checked below before the event loop runs again.
        d->setCancelRequested(true);
        EXPECT_EQ(d->downloadStatus(), CVLURLDownload::Cancelled);
        EXPECT_EQ(d->statusString(), QStringLiteral("Cancelled"));
        EXPECT_EQ(d->currentLength(), 0);
        EXPECT_EQ(completions, 1);
        // 1 and 2 come from the start, 3 and 4 from the cancel. The observer was added before
        // startDownload(), so it misses none of them.
        EXPECT_EQ(statuses, (QList<qint32>{1, 2, 3, 4}));
        // Gives the aborted transfer time to send a late report, which would raise completions to
        // 2.
        pftest::spinUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(completions, 1) << "nothing reports after a cancel";
    }

    // Not started: through 3 to 4, with its completion.
    int completions = 0;
    QList<qint32> statuses;
    auto idle = CVLURLDownload::downloadWithURL(QUrl(f.server.url("/half.wav")), f.directory, {},
                                                [&](const auto &) { ++completions; });
    // Watched for the download's whole life: never removed.
    (void)idle->addStatusObserver([&](const auto &download) { statuses.append(download->downloadStatus()); });
    // No transfer has to be aborted here, yet the observer and the completion are still called, so
    // a waiting caller hears of the end in the same way.
    idle->setCancelRequested(true);
    EXPECT_EQ(statuses, (QList<qint32>{3, 4}));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(idle->currentLength(), 0);
}

TEST(URLDownload, FileNamesStayInTheirFolder)
{
    const QString accents = QString(150, QChar(0xE9)) + QStringLiteral(".mp3"); // 304 bytes of UTF-8
    // Each emoji is 4 bytes in UTF-8 and two units in a QString, so the name has 284 bytes and a
    // careless cut could split a pair.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB8").repeated(70) + QStringLiteral(".ogg");
    struct Row {
        QString name;
        QString safe;
    };
    // Escapes are decoded before the folder part is dropped: "%2e%2e%2fx" becomes "../x" and then
    // "x". Slashes of both kinds separate, null characters and line breaks are removed, and a name
    // that comes down to "." or ".." yields an empty string.
    const Row rows[] = {
        {QStringLiteral("../../.bashrc"), QStringLiteral(".bashrc")},
        {QStringLiteral("%2e%2e%2fx"), QStringLiteral("x")},
        {QStringLiteral("a/b"), QStringLiteral("b")},
        {QStringLiteral("a\\b"), QStringLiteral("b")},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("ab")},
        {QStringLiteral("a%00b"), QStringLiteral("ab")},
        {QStringLiteral("a\nb\r.wav"), QStringLiteral("ab.wav")},
        {QString(), QString()},
        {QStringLiteral("."), QString()},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("x/%2E%2E"), QString()},
        {QStringLiteral("song.wav"), QStringLiteral("song.wav")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CVLURLDownload::safeFileName(row.name), row.safe) << row.name.toStdString();
    for (const QString &longName : {accents, emoji}) {
        const QString cut = CVLURLDownload::safeFileName(longName);
        EXPECT_LE(cut.toUtf8().size(), CVLURLDownload::kMaxFileNameBytes);
        // The widest character has 4 bytes, so stopping at a boundary wastes at most 3. A shorter
        // result would mean that more was cut than needed.
        EXPECT_GT(cut.toUtf8().size(), CVLURLDownload::kMaxFileNameBytes - 5);
        EXPECT_EQ(cut.right(4), longName.right(4)) << "the extension stays";
        // Half a character would turn into a replacement character on the way through UTF-8 and
        // the strings would differ.
        EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut) << "cut on a character boundary";
        EXPECT_TRUE(longName.startsWith(cut.left(cut.size() - 4)));
    }
    // Encoded names are cut before they are encoded: never inside the escapes of one character.
    for (const QString &longName : {accents, emoji, QString(300, QChar(0xE9)) + QStringLiteral(".wav")}) {
        const QString encoded = CVLURLDownload::encodedFileName(longName, CVLURLDownload::kMaxFileNameBytes);
        EXPECT_LE(encoded.toUtf8().size(), CVLURLDownload::kMaxFileNameBytes);
        EXPECT_EQ(encoded.right(4), longName.right(4)) << "the extension stays";
        const QByteArray decoded = QByteArray::fromPercentEncoding(encoded.toLatin1());
        // Bytes survive the trip through QString only if they are valid UTF-8, so a character
        // whose escapes were cut apart would show here.
        EXPECT_EQ(QString::fromUtf8(decoded).toUtf8(), decoded) << encoded.toStdString();
        EXPECT_TRUE(longName.startsWith(QString::fromUtf8(decoded).chopped(4)));
    }
    EXPECT_EQ(CVLURLDownload::encodedFileName(QStringLiteral("my song.mp3"), 242), QStringLiteral("my%20song.mp3"));
    // An escape cut in two goes altogether.
    const QString escaped = QString(237, QLatin1Char('x')) + QStringLiteral("%20.mp3");
    // 237 + 3 + 4 makes 244 bytes, two too many. The extension leaves 238 for the rest, which
    // would keep a lone "%"; dropping it gives 237 + 4 = 241.
    EXPECT_EQ(CVLURLDownload::truncatedFileName(escaped, 242), QString(237, QLatin1Char('x')) + QStringLiteral(".mp3"));
}

TEST(URLDownload, ExistingFilesAreKeptAndHeadersChecked)
{
    Fixture f;
    f.server.setReply("/song.wav", {"200 OK", {}, "new"});
    QDir().mkpath(f.directory.toLocalFile());
    QFile old(f.directory.toLocalFile() + QStringLiteral("/song.wav"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // A link in the folder to a file elsewhere is not followed either.
    const QString outside = f.folder.path() + QStringLiteral("/outside");
    // The target does not exist, so a check that follows links would take "song 2.wav" for a free
    // name, and writing there would create the file outside the folder.
    ASSERT_TRUE(QFile::link(outside, f.directory.toLocalFile() + QStringLiteral("/song 2.wav")));

    Ended first = runDownload(QUrl(f.server.url("/song.wav")), f.directory,
                              {{kCVLURLDownloadExtraInfoHTTPHeadersKey, QVariantMap{{"X-Lesson", "seven"}}}});
    EXPECT_EQ(first.download->downloadStatus(), CVLURLDownload::Complete);
    // song.wav is the old file and "song 2.wav" the link, so 3 is the first free number.
    EXPECT_EQ(first.fileDuringCompletion, QStringLiteral("song 3.wav"));
    EXPECT_EQ(f.contents("song.wav"), "old");
    EXPECT_EQ(f.contents("song 3.wav"), "new");
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_TRUE(f.server.lastRequestHeaders("/song.wav").contains("X-Lesson: seven"));

    // Headers that could split a request are not sent at all.
    Ended second = runDownload(QUrl(f.server.url("/song.wav")), f.directory,
                               {{kCVLURLDownloadExtraInfoHTTPHeadersKey,
                                 QVariantMap{{"X-Lesson", "seven"}, {"X-Bad", "a\r\nHost: elsewhere"}}}});
    EXPECT_EQ(second.download->downloadStatus(), CVLURLDownload::Complete);
    // X-Lesson is harmless by itself and was sent the first time. One bad entry discards the whole
    // set, while the download goes on without it.
    EXPECT_FALSE(f.server.lastRequestHeaders("/song.wav").contains("X-Lesson"));
    EXPECT_FALSE(f.server.lastRequestHeaders("/song.wav").contains("elsewhere"));
    // A destination named with a trailing slash is the same folder.
    pftest::AssertRecorder asserts;
    Ended third = runDownload(QUrl(f.server.url("/song.wav")), QUrl::fromLocalFile(f.directory.toLocalFile() + "/"));
    EXPECT_EQ(third.download->downloadStatus(), CVLURLDownload::Complete);
    // The second download took "song 4.wav". Reaching 5 shows that the address with the slash led
    // to the same folder and saw the files already there.
    EXPECT_EQ(third.fileDuringCompletion, QStringLiteral("song 5.wav"));
    EXPECT_TRUE(asserts.lines().isEmpty()) << asserts.lines().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFileInfo(f.directory.toLocalFile()).permissions().testFlag(QFileDevice::WriteOwner));
    // The mask joins both read bits, so the check fails if either the group or others may read the
    // downloaded file.
    EXPECT_FALSE(QFileInfo(f.directory.toLocalFile() + QStringLiteral("/song 3.wav")).permissions() &
                 (QFileDevice::ReadOther | QFileDevice::ReadGroup));
}

TEST(URLDownload, ContentDispositionForms)
{
    struct Row {
        QByteArray header;
        QString name;
    };
    // The encoded form filename* wins over the plain one, but falls back to it when malformed. Its
    // charset is honoured: %A3 in iso-8859-1 is the pound sign, C2 A3 in UTF-8. A backslash inside
    // quotes escapes the next character, and a header without a name gives an empty string.
    const Row rows[] = {
        {"attachment; filename=\"a b.mp3\"", QStringLiteral("a b.mp3")},
        {"attachment; filename=plain.wav", QStringLiteral("plain.wav")},
        {"attachment; filename*=UTF-8''%E2%82%AC.wav", QString::fromUtf8("\xE2\x82\xAC.wav")},
        {"attachment; filename*=iso-8859-1'en'%A3.wav", QString::fromUtf8("\xC2\xA3.wav")},
        {"attachment; filename*=UTF-8''x.wav; filename=\"y.wav\"", QStringLiteral("x.wav")},
        {"attachment; filename*=bogus; filename=\"y.wav\"", QStringLiteral("y.wav")},
        {"attachment; filename=\"q\\\"uote.wav\"", QStringLiteral("q\"uote.wav")},
        {"inline", QString()},
    };
    for (const Row &row : rows)
        EXPECT_EQ(pf::network::filenameFromContentDisposition(row.header), row.name) << row.header.toStdString();
}

} // namespace cvlurldownloadtest
