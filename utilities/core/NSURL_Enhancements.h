#pragma once
// Query parsing and comparison of URLs, and file URLs with symbolic links resolved.
#include "Log.h"

#include <QByteArray>
#include <QFileInfo>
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

// ---- bookmarks kept under the file's path in the user defaults ----
// A bookmark here is the file's absolute path (no sandbox grants access to
// files on this system); it resolves while the file is there. `Defaults` is any
// type with objectForKey, setObject(value, key) and removeObjectForKey.

// Makes and stores the bookmark of a file URL; empty on failure.
template <class Defaults> QByteArray saveBookmark(const QUrl &self, Defaults &defaults)
{
    if (!self.isLocalFile()) {
        ::pf::log("saveBookmark", QStringLiteral("Could not create security bookmark for fileURL:%1 error:%2")
                                      .arg(self.toString(), QStringLiteral("not a file URL")));
        return {};
    }
    const QByteArray data = QFileInfo(self.toLocalFile()).absoluteFilePath().toUtf8();
    if (data.isEmpty()) {
        ::pf::log("saveBookmark", QStringLiteral("Failed to create security bookmark for %1").arg(self.toString()));
        return {};
    }
    defaults.setObject(QVariant(data), self.toLocalFile());
    return data;
}

// The URL the bookmark stored under this URL's path leads to; an empty URL when
// there is none or it no longer resolves (then it is removed).
template <class Defaults> QUrl restoreBookmark(const QUrl &self, Defaults &defaults)
{
    const QString path = self.toLocalFile();
    const QVariant stored = defaults.objectForKey(path);
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    const QString target = QString::fromUtf8(stored.toByteArray());
    if (target.isEmpty() || !QFileInfo::exists(target)) {
        ::pf::log("restoreBookmark", QStringLiteral("Could not obtain security bookmark for path:%1 error:%2")
                                         .arg(path, QStringLiteral("the file no longer exists")));
        defaults.removeObjectForKey(path);
        return {};
    }
    return QUrl::fromLocalFile(target);
}

template <class Defaults> void removeBookmark(const QUrl &self, Defaults &defaults)
{
    defaults.removeObjectForKey(self.toLocalFile());
}

template <class Defaults> QByteArray bookmarkDataWithPath(const QString &path, bool isDirectory, Defaults &defaults)
{
    Q_UNUSED(isDirectory);
    return saveBookmark(QUrl::fromLocalFile(path), defaults);
}

template <class Defaults> QUrl restoreURLFromPath(const QString &path, bool isDirectory, Defaults &defaults)
{
    Q_UNUSED(isDirectory);
    return restoreBookmark(QUrl::fromLocalFile(path), defaults);
}

// The same on the standard user defaults.
QByteArray saveBookmark(const QUrl &self);
QUrl restoreBookmark(const QUrl &self);
void removeBookmark(const QUrl &self);
QByteArray bookmarkDataWithPath(const QString &path);
QByteArray bookmarkDataWithPath(const QString &path, bool isDirectory);
QUrl restoreURLFromPath(const QString &path);
QUrl restoreURLFromPath(const QString &path, bool isDirectory);

} // namespace NSURL_Enhancements
