#pragma once
// Blocking reads for the promotion service's worker thread: the feed and the
// validator's page checks. Each read makes its own access manager and event
// loop on the calling thread, so nothing here touches the main thread's.
// Only https is fetched (debug builds also take plain http, for checking a
// feed on a local server); the in-app copy's pages are files.
#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <optional>

namespace PromoboxFetch {

constexpr qint64 kFeedBytes = qint64(4) * 1024 * 1024;

struct Result {
    int status = 0;                 // HTTP status; 0 when no answer came
    std::optional<QByteArray> body; // the whole body of a 2xx answer within the cap
};

// Whether an address may be fetched at all.
[[nodiscard]] bool isFetchable(const QUrl &url);
// One GET; with `wantBody` false the body is not kept. Gives up after the
// time-out (a server that never answers) or past `maxBytes`.
[[nodiscard]] Result get(const QUrl &url, qint64 maxBytes, bool wantBody);
// A file of the in-app copy (a resource or a local path): its bytes within the cap.
[[nodiscard]] std::optional<QByteArray> readLocal(const QUrl &url, qint64 maxBytes);
[[nodiscard]] bool localExists(const QUrl &url);
[[nodiscard]] bool isLocal(const QUrl &url);

// The longest a read may take; tests shorten it.
void setTimeoutForTesting(std::chrono::milliseconds timeout);

} // namespace PromoboxFetch
