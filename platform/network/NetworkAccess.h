#pragma once
// Fetches over https for every feature that talks to a server. Anything but
// https is refused with a text the user can read; certificates are verified
// and their errors never ignored; a redirect may only lead to https, and only
// so many follow one another; every transfer has a size cap, gives up after a
// time without progress and after a time in all; only a final 2xx answer with
// the whole body it announced is a success; nothing is kept in a disk cache. Main thread only: replies report on the
// thread's event loop.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace pf::network {

// Caps of what one transfer may bring.
constexpr qint64 kSongBytes = qint64(2) * 1024 * 1024 * 1024; // songs and settings files
constexpr qint64 kListBytes = qint64(16) * 1024 * 1024;       // lists (JSON)
constexpr qint64 kImageBytes = qint64(8) * 1024 * 1024;       // images
constexpr std::chrono::milliseconds kDefaultStallTimeout{20'000};
// A song of the size cap at about 600 kB/s: a body that trickles in slower
// than that (each byte soon enough for the stall timer) still ends.
constexpr std::chrono::milliseconds kDefaultTotalTimeout{std::chrono::hours(1)};
constexpr int kMaxRedirects = 10;

// An address this layer fetches: https with a host.
[[nodiscard]] bool isSecureURL(const QUrl &url);

// The texts of the failures this layer reports.
[[nodiscard]] QString insecureAddressText();  // a non-https address
[[nodiscard]] QString insecureRedirectText(); // a redirect away from https
[[nodiscard]] QString tooLargeText();         // past the cap
[[nodiscard]] QString timedOutText();         // no progress in time
[[nodiscard]] QString tookTooLongText();      // past the total time
[[nodiscard]] QString tooManyRedirectsText(); // past kMaxRedirects
[[nodiscard]] QString incompleteText();       // no final 2xx answer, or less body than it announced

// The reason phrase of an HTTP status code ("Not Found" for 404); the code
// itself as text for one the table does not know.
[[nodiscard]] QString httpReasonPhrase(int statusCode);

// The file name a Content-Disposition header suggests: the RFC 5987 form
// (filename*=UTF-8''...) before the plain one; empty when there is none.
// The name is returned as sent: callers make it safe.
[[nodiscard]] QString filenameFromContentDisposition(const QByteArray &header);

// Certificate authorities trusted beside the system's (the service
// configuration's extra one; tests' own). Set before the first transfer.
void setExtraCertificateAuthorities(const QList<QSslCertificate> &certificates);
[[nodiscard]] QList<QSslCertificate> extraCertificateAuthorities();

// The one access manager of the main thread, without a cache. It ends with
// the application, and the requests still on their way with it.
QNetworkAccessManager &accessManager();

// One GET. Reports, on the thread that started it and in this order: one
// response (per answer the server gives after its redirects), the body in
// order, then either finished or failed, once. cancel() silences every later
// report.
class Transfer : public QObject {
    Q_OBJECT
public:
    struct Options {
        qint64 maxBytes = kListBytes;
        std::chrono::milliseconds stallTimeout = kDefaultStallTimeout;
        std::chrono::milliseconds totalTimeout = kDefaultTotalTimeout;
        // Header fields sent; replaces the defaults where names meet.
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct Response {
        QUrl url;                   // where the answer came from, after redirects
        int statusCode = 0;         // HTTP status
        qint64 expectedLength = -1; // -1 when none is announced
        QString suggestedFilename;  // from Content-Disposition, as sent
        QString mimeType;
    };
    struct Handlers {
        std::function<void(const Response &)> response;
        std::function<void(const QByteArray &)> data;
        std::function<void()> finished;
        std::function<void(const QString &error)> failed;
    };

    // A transfer that has started, or none when the address is refused (the
    // reason in `error`).
    [[nodiscard]] static std::unique_ptr<Transfer> start(const QUrl &url, const Options &options, Handlers handlers,
                                                         QString *error = nullptr);
    ~Transfer() override;

    void cancel();
    [[nodiscard]] QUrl originalURL() const { return m_url; }

private:
    Transfer(QUrl url, Options options, Handlers handlers);
    void begin();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void fail(const QString &error);
    void touch();

    QUrl m_url;
    Options m_options;
    Handlers m_handlers;
    QPointer<QNetworkReply> m_reply;
    QTimer m_stall;
    QTimer m_deadline;
    qint64 m_received = 0;
    qint64 m_announced = -1; // the body's announced length; -1 when none can be held to
    int m_redirects = 0;
    bool m_redirecting = false; // the last answer only led on
    bool m_done = false;
    bool m_responded = false;
};

} // namespace pf::network
