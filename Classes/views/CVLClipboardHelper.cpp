#include "CVLClipboardHelper.h"

#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "Log.h"
#include "MainWindowViewsSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

namespace CVLClipboardHelper {

namespace {

const QString kDomain = QStringLiteral("CVLClipboardHelper");

pf::Error clipboardError(qint64 code, const char *text)
{
    return pf::Error::make(kDomain, code, MainWindowViewsSupport::text(text));
}

// The deepest nesting of objects and lists, strings skipped; stops counting
// past the limit.
int nestingDepth(const QByteArray &data)
{
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : data) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[') {
            deepest = qMax(deepest, ++depth);
            if (deepest > kMaximumDepth)
                return deepest;
        } else if (c == '}' || c == ']')
            --depth;
    }
    return deepest;
}

QByteArray clipboardData()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasFormat(kAudiomarksMimeType) ? mime->data(kAudiomarksMimeType) : QByteArray();
}

} // namespace

bool hasAudiomarksOnClipboard()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasFormat(kAudiomarksMimeType);
}

pf::Status makeCopyOfMildToClipboard(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    if (!song)
        return clipboardError(1, "There is no song to copy the marks of.");
    QVariantMap dictionary;
    song->cvlPerformBlockAndWait([&] { dictionary = CVLMediaItemLocalData_Dictionary::asDictionary(*song); });
    const QJsonDocument json = QJsonDocument::fromVariant(dictionary);
    if (json.isNull())
        return clipboardError(2, "The song's settings could not be written for the clipboard.");
    auto *mime = new QMimeData;
    mime->setData(kAudiomarksMimeType, json.toJson(QJsonDocument::Compact));
    QGuiApplication::clipboard()->setMimeData(mime);
    return {};
}

pf::Result<QVariantMap> readAudiomarks(const QByteArray &data)
{
    if (data.size() > kMaximumBytes)
        return clipboardError(3, "The marks on the clipboard are too large.");
    if (nestingDepth(data) > kMaximumDepth)
        return clipboardError(4, "The marks on the clipboard are nested too deeply.");
    QJsonParseError parse{};
    const QJsonDocument json = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError || !json.isObject())
        return clipboardError(5, "The marks on the clipboard could not be read.");
    const QVariant marks = json.object().toVariantMap().value(QStringLiteral("audioMarks"));
    if (marks.isValid() && marks.typeId() != QMetaType::QVariantList)
        return clipboardError(6, "The marks on the clipboard could not be read.");
    for (const QVariant &mark : marks.toList())
        if (mark.typeId() != QMetaType::QVariantMap)
            return clipboardError(6, "The marks on the clipboard could not be read.");
    QVariantMap result;
    if (marks.isValid())
        result.insert(QStringLiteral("audioMarks"), marks);
    return result;
}

pf::Status applyAudiomarksToMildFromClipboard(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    const QByteArray data = clipboardData();
    if (data.isNull() || !song)
        return {};
    auto read = readAudiomarks(data);
    if (!read.ok())
        return read.error();
    if (read->isEmpty())
        return {};
    // Only the marks: every other setting of the song stays.
    const QVariantMap marks = *read;
    song->cvlPerformBlockAndWait([&] { CVLMediaItemLocalData_Dictionary::updateWithDictionary(*song, marks); });
    return {};
}

QString pasteAudiomarkMenuItemTitle()
{
    const QByteArray data = clipboardData();
    if (data.isNull() || data.size() > kMaximumBytes || nestingDepth(data) > kMaximumDepth)
        return MainWindowViewsSupport::text("Paste Audiomarks");
    QJsonParseError parse{};
    const QJsonDocument json = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError || !json.isObject()) {
        pf::log(Q_FUNC_INFO,
                QStringLiteral("JSON Parse error pasteAudiomarkMenuItemTitle %1").arg(parse.errorString()));
        return MainWindowViewsSupport::text("Paste Audiomarks");
    }
    // A copy that names no song reads as the plain title.
    const QString title = json.object().value(QStringLiteral("title")).toString();
    if (title.isEmpty())
        return MainWindowViewsSupport::text("Paste Audiomarks");
    return MainWindowViewsSupport::text("Paste Audiomarks from '%@'").replace(QLatin1String("%@"), title);
}

QString makeCopyAudiomarksMenuItemTitle(const QString &title)
{
    if (title.isNull())
        return MainWindowViewsSupport::text("Copy Audiomarks");
    return MainWindowViewsSupport::text("Copy Audiomarks from '%@'").replace(QLatin1String("%@"), title);
}

} // namespace CVLClipboardHelper
