/*
 * Puts a song's settings on the clipboard as JSON, pastes the marks of such a copy into another
 * song, and words the two menu items for this. A paste runs in stages: fetch the bytes, bound
 * their size and nesting, parse, check the marks, and only then update the song. readAudiomarks
 * does all the checking and uses neither the clipboard nor a song. No state is kept between calls,
 * so the clipboard is read afresh each time.
 */
#include "CVLClipboardHelper.h"

#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "Format.h"
#include "Log.h"
#include "MainWindowViewsSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include <cmath>

namespace CVLClipboardHelper {

namespace {

const QString kDomain = QStringLiteral("CVLClipboardHelper");

// Codes 1 and 2 come from copying, 3 to 8 from reading; 7 and 8 are built in readAudiomarks
// because their texts take arguments.
pf::Error clipboardError(qint64 code, const char *text)
{
    return pf::Error::make(kDomain, code, MainWindowViewsSupport::text(text));
}

// The deepest nesting of objects and lists, strings skipped; stops counting
// past the limit.
int nestingDepth(const QByteArray &data)
{
    // Brackets inside strings must not count, so the scan tracks quotes and backslashes. An object
    // holding a list of flat mark objects reaches depth 3.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : data) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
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
            // With a limit of 32, the 33rd open bracket ends the scan and 33 is returned, which is
            // enough for the callers' comparison.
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

namespace clipboardcheck {

const QString kAudioMarks = QStringLiteral("audioMarks");

// JSON whole numbers can arrive as integers and others as doubles, so both count. Numbers written
// as text and booleans do not.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
        return std::isfinite(value.toDouble());
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
        return true;
    default:
        return false;
    }
}

// A JSON null becomes a valid variant that holds null, so isValid alone would miss it; an absent
// key gives an invalid one.
bool isNil(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// Whether every text within the value (objects and lists followed down to
// the nesting the reading allowed) stays within the limit.
bool textsWithinLimit(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().size() <= kMaximumTextLength;
    case QMetaType::QVariantList:
        for (const QVariant &element : *static_cast<const QVariantList *>(value.constData()))
            if (!textsWithinLimit(element))
                return false;
        return true;
    case QMetaType::QVariantMap: {
        const auto &map = *static_cast<const QVariantMap *>(value.constData());
        // Keys count as texts too: an overlong key refuses the mark even when its value is short.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            if (it.key().size() > kMaximumTextLength || !textsWithinLimit(it.value()))
                return false;
        return true;
    }
    default:
        return true;
    }
}

// What is wrong with one entry of the marks list, as a catalogue key; none
// when it can be pasted. Absent and null values are left to the store.
const char *markFault(const QVariant &entry)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return "it is not a mark.";
    const auto &mark = *static_cast<const QVariantMap *>(entry.constData());
    const QVariant time = mark.value(QStringLiteral("time"));
    if (isNil(time))
        return "it has no time.";
    if (!isNumber(time))
        return "its time is not a number of seconds.";
    const QVariant loopTime = mark.value(QStringLiteral("loopTime"));
    if (!isNil(loopTime) && !isNumber(loopTime))
        return "its loop end is not a number of seconds.";
    const QVariant type = mark.value(QStringLiteral("audioMarkType"));
    if (!isNil(type)) {
        // Anything but a number becomes -1 and fails the range test. 2.0 passes; 2.5 fails because
        // its floor is 2, and 4 is out of range.
        const double number = isNumber(type) ? type.toDouble() : -1;
        if (number != std::floor(number) || number < 1 || number > 3)
            return "its type is not one of loop, position or skip.";
    }
    if (!textsWithinLimit(entry))
        return "one of its texts is too long.";
    return nullptr;
}

} // namespace clipboardcheck

// Looks only at the offered format, so true does not mean that the data will pass readAudiomarks.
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
    // The lambda fills a local by reference, which relies on the call returning only after the
    // block has run.
    song->cvlPerformBlockAndWait([&] { dictionary = CVLMediaItemLocalData_Dictionary::asDictionary(*song); });
    const QJsonDocument json = QJsonDocument::fromVariant(dictionary);
    if (json.isNull())
        return clipboardError(2, "The song's settings could not be written for the clipboard.");
    auto *mime = new QMimeData;
    mime->setData(kAudiomarksMimeType, json.toJson(QJsonDocument::Compact));
    // The clipboard takes ownership of the object here, so it is not deleted.
    QGuiApplication::clipboard()->setMimeData(mime);
    return {};
}

pf::Result<QVariantMap> readAudiomarks(const QByteArray &data)
{
    using namespace clipboardcheck;
    // The checks run from cheap to costly: size, a flat scan of the bytes, then the parser. Both
    // limits are inclusive, so exactly 8 MiB and a depth of 32 still pass.
    if (data.size() > kMaximumBytes)
        return clipboardError(3, "The marks on the clipboard are too large.");
    if (nestingDepth(data) > kMaximumDepth)
        return clipboardError(4, "The marks on the clipboard are nested too deeply.");
    QJsonParseError parse{};
    const QJsonDocument json = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError || !json.isObject())
        return clipboardError(5, "The marks on the clipboard could not be read.");
    const QJsonObject top = json.object();
    const auto marks = top.constFind(kAudioMarks);
    // A copy without marks is no error: the empty map tells the caller to leave the song alone. An
    // empty list, by contrast, comes back under its key.
    if (marks == top.constEnd())
        return QVariantMap();
    if (!marks->isArray())
        return clipboardError(6, "The marks on the clipboard could not be read.");
    const QJsonArray array = marks->toArray();
    if (array.size() > kMaximumMarks)
        return pf::Error::make(
            kDomain, 7,
            pf::format(MainWindowViewsSupport::text("The clipboard holds %d marks; at most %d can be pasted."),
                       qint64(array.size()), qint64(kMaximumMarks)));
    // Checked in the form the store takes, so that the texts are converted once.
    const QVariantList list = array.toVariantList();
    // Stops at the first bad mark; the message counts from 1, so index 0 is reported as mark 1.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (const char *fault = markFault(list.at(i)))
            return pf::Error::make(kDomain, 8,
                                   pf::format(MainWindowViewsSupport::text("Mark %d on the clipboard: %@"),
                                              qint64(i + 1), MainWindowViewsSupport::text(fault)));
    return QVariantMap{{kAudioMarks, list}};
}

pf::Status applyAudiomarksToMildFromClipboard(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    const QByteArray data = clipboardData();
    // A missing song ends quietly here, while the copy reports it as an error.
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
    // The size and nesting bounds of readAudiomarks apply before parsing here too, but exceeding
    // them only gives the plain title. The marks themselves are not looked at, so the title can
    // name a song whose marks the paste then refuses.
    if (data.isNull() || data.size() > kMaximumBytes || nestingDepth(data) > kMaximumDepth)
        return MainWindowViewsSupport::text("Paste Audiomarks");
    QJsonParseError parse{};
    const QJsonDocument json = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError || !json.isObject()) {
        pf::log(Q_FUNC_INFO,
                QStringLiteral("JSON Parse error pasteAudiomarkMenuItemTitle %1").arg(parse.errorString()));
        return MainWindowViewsSupport::text("Paste Audiomarks");
    }
    // A copy that names no song (or names it with something else than a
    // text) reads as the plain title.
    const QJsonValue title = json.object().value(QLatin1String("title"));
    if (!title.isString())
        return MainWindowViewsSupport::text("Paste Audiomarks");
    return pf::format(MainWindowViewsSupport::text("Paste Audiomarks from '%@'"), title.toString());
}

QString makeCopyAudiomarksMenuItemTitle(const QString &title)
{
    if (title.isNull())
        return MainWindowViewsSupport::text("Copy Audiomarks");
    return pf::format(MainWindowViewsSupport::text("Copy Audiomarks from '%@'"), title);
}

} // namespace CVLClipboardHelper
