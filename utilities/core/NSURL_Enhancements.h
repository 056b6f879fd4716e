#pragma once
// Query parsing and comparison of URLs, and file URLs with symbolic links resolved.
#include <QUrl>
#include <QVariantMap>

namespace NSURL_Enhancements {

// The query as a dictionary of texts; keys and values without percent escapes.
// A part whose escapes cannot be decoded is skipped; the rest is still parsed.
QVariantMap parseQuery(const QUrl &self);
// The same, but values keep their percent escapes.
QVariantMap parseQueryNonDecodedValues(const QUrl &self);

// The file URL of `path` with symbolic links resolved (aliases do not exist here).
QUrl fileURLFromStringResolvedSymlinksAndAliases(const QString &path);

// URL:isEqualToURL: — two missing URLs are equal.
bool URL(const QUrl *a, const QUrl *b);

} // namespace NSURL_Enhancements
