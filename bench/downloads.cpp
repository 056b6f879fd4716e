// A 200 MB body served over loopback HTTPS, fetched each round two ways into
// a file: through CVLURLDownload (the network layer's checks, the safe file
// creation, the progress bookkeeping) and by a bare QNetworkAccessManager GET
// that writes what it reads to a QFile. Both trust the same authority and
// fetch the same path. It prints the best throughput of each, their ratio
// (the goal is at least 0.9) and the main thread's processor time per MB.
#include "CVLURLDownload.h"
#include "HttpsTestServer.h"
#include "NetworkAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// Decimal megabytes: 200,000,000 bytes, which the division by 1e6 at the end turns into exactly
// 200.
constexpr qint64 kBytes = qint64(200) * 1000 * 1000;
constexpr int kRounds = 3;

// Processor time of the calling thread alone: waiting in the event loop adds nothing, and neither
// does work done on other threads.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Both in seconds.
struct Timing {
    double wall = 0;
    double mainThread = 0;
};

// `start` only sets the transfer going and must leave loop.quit() to a later event, because a quit
// before exec() has no effect. The time spent in `start` counts too.
Timing measure(const std::function<void(QEventLoop &)> &start)
{
    QEventLoop loop;
    const double cpu = threadSeconds();
    const auto begin = std::chrono::steady_clock::now();
    start(loop);
    loop.exec();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), threadSeconds() - cpu};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    pftest::HttpsTestServer server;
    pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities());
    server.setReply(QStringLiteral("/big.wav"), {"200 OK", "Content-Type: audio/wav\r\n", QByteArray(kBytes, 'b')});
    const QUrl url(server.url(QStringLiteral("/big.wav")));
    QTemporaryDir dir;

    // Larger than any real round, so the first one replaces them. The two minima are kept
    // separately and may come from different rounds.
    Timing ours{1e9, 1e9};
    Timing bare{1e9, 1e9};
    for (int round = 0; round < kRounds; ++round) {
        // Each round begins with an empty directory, so no file of the previous round is in the
        // way. The removal takes the directory itself too, hence the mkpath.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        bool complete = false;
        // Held outside the lambda, which returns before the loop runs, so the download stays alive
        // until it has finished.
        std::shared_ptr<CVLURLDownload> download;
        const Timing a = measure([&](QEventLoop &loop) {
            download =
                CVLURLDownload::downloadWithURL(url, QUrl::fromLocalFile(dir.path() + "/ours"), {}, [&](const auto &d) {
                    // The loop is left whatever the status, so a callback for an unsuccessful
                    // download ends the wait with `complete` still false.
                    complete = d->downloadStatus() == CVLURLDownload::Complete && d->currentLength() == kBytes;
                    loop.quit();
                });
            download->startDownload();
        });
        if (!complete) {
            std::fprintf(stderr, "the download did not complete\n");
            return 1;
        }
        ours.wall = std::min(ours.wall, a.wall);
        ours.mainThread = std::min(ours.mainThread, a.mainThread);

        // A manager keeps connections for reuse, so a new one per round makes the bare GET connect
        // and shake hands again each time.
        QNetworkAccessManager manager;
        QFile file(dir.path() + "/bare.wav");
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        qint64 written = 0;
        const Timing b = measure([&](QEventLoop &loop) {
            QNetworkRequest request(url);
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.addCaCertificates(pftest::HttpsTestServer::certificateAuthorities());
            request.setSslConfiguration(ssl);
            QNetworkReply *reply = manager.get(request);
            QObject::connect(reply, &QNetworkReply::readyRead, reply,
                             [&, reply] { written += file.write(reply->readAll()); });
            // Emitted after errors as well, so the loop ends either way. What is still unread is
            // written first, and deleteLater is used because the reply is still emitting this
            // signal.
            QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
                written += file.write(reply->readAll());
                reply->deleteLater();
                loop.quit();
            });
        });
        file.close();
        // Catches a failed request, a short body and a failed write alike, since write() answers
        // -1 on error and spoils the sum.
        if (written != kBytes) {
            std::fprintf(stderr, "the bare GET wrote %lld bytes\n", static_cast<long long>(written));
            return 1;
        }
        bare.wall = std::min(bare.wall, b.wall);
        bare.mainThread = std::min(bare.mainThread, b.mainThread);
    }
    const double megabytes = double(kBytes) / 1e6;
    std::printf("CVLURLDownload: %.1f MB/s, main thread %.3f ms per MB\n", megabytes / ours.wall,
                1000.0 * ours.mainThread / megabytes);
    std::printf("bare GET:       %.1f MB/s, main thread %.3f ms per MB\n", megabytes / bare.wall,
                1000.0 * bare.mainThread / megabytes);
    // Both sides move the same bytes, so the inverse ratio of the times is the ratio of the rates:
    // 0.9 s bare against 1.0 s ours gives 0.90.
    std::printf("throughput ratio (ours / bare): %.2f (goal >= 0.9)\n", bare.wall / ours.wall);
    return 0;
}
