/*
 * Splits URL queries into maps, turns paths into file URLs, compares URLs given by pointer, and
 * ties the header's bookmark templates to the standard user defaults. Both query functions share
 * one parser and differ only in a flag for decoding values. The bookmark functions here pass on to
 * the templates, so they work on one common store.
 */
#include "NSURL_Enhancements.h"

#include "NSString_CVLDrawing.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace NSURL_Enhancements {
namespace {

QVariantMap parse(const QUrl &url, bool decodeValues)
{
    QVariantMap result;
    if (!url.hasQuery())
        return result;
    // The query stays encoded until it is split. An escaped "&" in "a=1%262" would otherwise be
    // taken for a separator and cut the value short.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &part : query.split(QLatin1Char('&'))) {
        const QStringList pieces = part.split(QLatin1Char('='));
        const QString key = NSString_CVLDrawing::decodedURLString(pieces.at(0));
        QString value = pieces.size() > 1 ? pieces.at(1) : QString(QLatin1String(""));
        if (decodeValues)
            value = NSString_CVLDrawing::decodedURLString(value);
        if (key.isNull() || value.isNull())
            continue;
        // A repeated key replaces the earlier entry: "a=1&a=2" leaves a as "2".
        result.insert(key, value);
    }
    return result;
}

} // namespace

QVariantMap parseQuery(const QUrl &self)
{
    return parse(self, true);
}

QVariantMap parseQueryNonDecodedValues(const QUrl &self)
{
    return parse(self, false);
}

QUrl fileURLFromStringResolvedSymlinksAndAliases(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // A path that does not exist stays as it is, made absolute.
    return QUrl::fromLocalFile(canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical);
}

bool URL(const QUrl *a, const QUrl *b)
{
    // If exactly one pointer is null the answer is false, and neither is dereferenced.
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

QByteArray saveBookmark(const QUrl &self)
{
    return saveBookmark(self, *pf::UserDefaults::standardUserDefaults());
}

QUrl restoreBookmark(const QUrl &self)
{
    return restoreBookmark(self, *pf::UserDefaults::standardUserDefaults());
}

void removeBookmark(const QUrl &self)
{
    removeBookmark(self, *pf::UserDefaults::standardUserDefaults());
}

QByteArray bookmarkDataWithPath(const QString &path)
{
    return bookmarkDataWithPath(path, false);
}

QByteArray bookmarkDataWithPath(const QString &path, bool isDirectory)
{
    return bookmarkDataWithPath(path, isDirectory, *pf::UserDefaults::standardUserDefaults());
}

QUrl restoreURLFromPath(const QString &path)
{
    return restoreURLFromPath(path, false);
}

QUrl restoreURLFromPath(const QString &path, bool isDirectory)
{
    return restoreURLFromPath(path, isDirectory, *pf::UserDefaults::standardUserDefaults());
}

} // namespace NSURL_Enhancements
