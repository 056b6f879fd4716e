/*
 * Turns a settings dictionary into the bytes of a share file, as JSON or as readable text
 * depending on the format number. The JSON path recurses through writeJSON, which appends to one
 * shared buffer and stops at the first value it cannot express. The text path walks the
 * "trackData" list, sorts each song's marks and has appendMarkInfo add a numbered entry for each.
 * No state is kept between calls: the output travels through reference parameters and return
 * values.
 */
#include "DocumentShareController.h"

#include "CVLTimeIntervalFormatter.h"

#include "CVLAudioMark.h"
#include "CVLBundleStrings.h"

#include <QMetaType>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

QString localized(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

const QString kJSONErrorDomain = QStringLiteral("PractyxJSONErrorDomain");
constexpr qint64 kJSONErrorInvalidValue = 1;

// Escapes in a single pass, so a backslash added by one escape is never escaped again. Characters
// outside ASCII are written as they are.
QByteArray jsonString(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            escaped += QStringLiteral("\\\"");
            break;
        case '\\':
            escaped += QStringLiteral("\\\\");
            break;
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        case '\t':
            escaped += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                escaped += QStringLiteral("\\u%1").arg(unsigned(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    escaped += QLatin1Char('"');
    // The conversion waits for the whole string because a surrogate pair arrives as two separate
    // QChars and encodes correctly only when both are together.
    return escaped.toUtf8();
}

QByteArray shortestDouble(double value)
{
    // The shortest round-trip form of a double needs at most 24 characters, as in
    // -1.7976931348623157e+308, so the buffer cannot run out. to_chars also ignores the locale,
    // which keeps the decimal point a dot. 3.0 comes out as "3" and gets ".0" below, while 1e+22
    // stays as it is.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    QByteArray text(buffer, int(written.ptr - buffer));
    // A whole double stays a double when read back.
    if (!text.contains('.') && !text.contains('e') && !text.contains("inf") && !text.contains("nan"))
        text += ".0";
    return text;
}

// Writes the value at the current end of `out`; the caller has already written any indentation or
// key before it. `depth` is the nesting level of the value itself, so its children are indented by
// 2 * (depth + 1) spaces. `keyPath` serves only the error message. After a failure `out` holds a
// partial document and must be discarded.
pf::Status writeJSON(const QVariant &value, const QString &keyPath, int depth, QByteArray &out)
{
    const QByteArray indent(2 * (depth + 1), ' ');
    const QByteArray closingIndent(2 * depth, ' ');
    const auto invalid = [&keyPath] {
        return pf::Status(pf::Error::make(kJSONErrorDomain, kJSONErrorInvalidValue,
                                          QStringLiteral("The value of \"%1\" cannot be written as JSON.")
                                              .arg(keyPath.isEmpty() ? QStringLiteral("(top level)") : keyPath)));
    };
    // A null string is kept out of this branch so that it is written as "" by the string case.
    if (value.isNull() && value.metaType().id() != QMetaType::QString) {
        out += "null";
        return {};
    }
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        if (map.isEmpty()) {
            out += "{}";
            return {};
        }
        out += "{\n";
        bool first = true;
        // QVariantMap iterates in ascending key order, so equal dictionaries give identical text.
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!first)
                out += ",\n";
            first = false;
            out += indent + jsonString(it.key()) + " : ";
            // The path grows on the way down: key "trackData", list index 0, then key "time" gives
            // trackData[0].time.
            const QString path = keyPath.isEmpty() ? it.key() : keyPath + QLatin1Char('.') + it.key();
            if (auto written = writeJSON(it.value(), path, depth + 1, out); !written.ok())
                return written;
        }
        out += "\n" + closingIndent + "}";
        return {};
    }
    // A hash has no stable order, so it is copied to a map for sorted keys. The depth is unchanged
    // because this is still the same value.
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return writeJSON(map, keyPath, depth, out);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            out += "[]";
            return {};
        }
        out += "[\n";
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out += ",\n";
            out += indent;
            if (auto written = writeJSON(list[i], QStringLiteral("%1[%2]").arg(keyPath).arg(i), depth + 1, out);
                !written.ok())
                return written;
        }
        out += "\n" + closingIndent + "]";
        return {};
    }
    case QMetaType::QString:
        out += jsonString(value.toString());
        return {};
    case QMetaType::Bool:
        out += value.toBool() ? "true" : "false";
        return {};
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        out += QByteArray::number(value.toLongLong());
        return {};
    // Unsigned types need their own conversion: 18446744073709551615 would turn into -1 through
    // toLongLong.
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        out += QByteArray::number(value.toULongLong());
        return {};
    case QMetaType::Double:
    case QMetaType::Float: {
        // A float is widened first, so 0.1f is written as 0.10000000149011612.
        const double number = value.toDouble();
        // JSON has no notation for infinity or NaN, so the export fails here.
        if (!std::isfinite(number))
            return invalid();
        out += shortestDouble(number);
        return {};
    }
    // Other types, such as dates or byte arrays, fail the whole export rather than being silently
    // dropped.
    default:
        return invalid();
    }
}

// The fallback replaces an absent key only; a key holding an empty string yields empty text.
QString stringValue(const QVariantMap &map, const QString &key, const QString &fallback)
{
    return map.contains(key) ? map.value(key).toString() : fallback;
}

} // namespace

pf::Result<QByteArray> DocumentShareController::fileDataForFileFormat(qint64 format, const QVariantMap &config)
{
    switch (format) {
    case FileFormatPractyx:
        return jsonDataFromConfigDictionary(config);
    case FileFormatTxt:
        return txtDataFromConfigDictionary(config);
    default:
        return QByteArray();
    }
}

pf::Result<QByteArray> DocumentShareController::jsonDataFromConfigDictionary(const QVariantMap &config)
{
    QByteArray out;
    if (auto written = writeJSON(config, QString(), 0, out); !written.ok())
        return written.error();
    out += '\n';
    return out;
}

QByteArray DocumentShareController::txtDataFromConfigDictionary(const QVariantMap &config)
{
    QString text;
    // A missing "trackData" reads as an empty list and gives an empty result.
    for (const QVariant &entry : config.value(QStringLiteral("trackData")).toList()) {
        const QVariantMap song = entry.toMap();
        // Both values go into one arg() call, which substitutes in a single pass, so a title
        // containing "%1" is left untouched.
        text += QStringLiteral("%1 : %2\n")
                    .arg(localized(QStringLiteral("Name")),
                         stringValue(song, QStringLiteral("title"), localized(QStringLiteral("Unknown Title"))));
        text += QStringLiteral("%1 : %2\n")
                    .arg(localized(QStringLiteral("Artist")),
                         stringValue(song, QStringLiteral("artist"), localized(QStringLiteral("Unknown Artist"))));
        text += QStringLiteral("%1 : %2\n\n")
                    .arg(localized(QStringLiteral("Album")),
                         stringValue(song, QStringLiteral("albumTitle"), localized(QStringLiteral("Unknown Album"))));
        if (song.contains(QStringLiteral("notes")))
            text += song.value(QStringLiteral("notes")).toString() + QStringLiteral("\n\n");
        const QVariantList marks = sortedAudiomarksFromArray(song.value(QStringLiteral("audioMarks")).toList());
        if (!marks.isEmpty()) {
            text += localized(QStringLiteral("Audiomarks")) + QLatin1Char('\n');
            // Numbering starts again at 1 for each song and follows the sorted order, not the
            // stored one.
            quint64 index = 1;
            for (const QVariant &mark : marks)
                appendMarkInfo(mark.toMap(), index++, text);
        }
        text += QStringLiteral("\n----\n\n");
    }
    return text.toUtf8();
}

QVariantList DocumentShareController::sortedAudiomarksFromArray(const QVariantList &marks)
{
    QVariantList sorted = marks;
    const auto number = [](const QVariant &mark, const QString &key) { return mark.toMap().value(key).toDouble(); };
    // Marks equal in both keys keep their stored order. As time/loopTime, 10/20, 10/15 and 5/0
    // become 5/0, 10/15, 10/20.
    std::stable_sort(sorted.begin(), sorted.end(), [&number](const QVariant &a, const QVariant &b) {
        const double timeA = number(a, QStringLiteral("time"));
        const double timeB = number(b, QStringLiteral("time"));
        if (timeA != timeB)
            return timeA < timeB;
        return number(a, QStringLiteral("loopTime")) < number(b, QStringLiteral("loopTime"));
    });
    return sorted;
}

// Appends one entry: number and time, two-character short label, label, then the note if there is
// one. A type not handled in the switch gets no number or time, but the rest is still written.
void DocumentShareController::appendMarkInfo(const QVariantMap &mark, quint64 index, QString &text)
{
    const int type = mark.value(QStringLiteral("audioMarkType")).toInt();
    const QString time = marksAndPlaybackTimeText(mark.value(QStringLiteral("time")).toDouble());
    switch (type) {
    case CVLAudioMarkTypePosition:
    case CVLAudioMarkTypeSkip:
        text += QStringLiteral("%1. %2 :").arg(index).arg(time);
        break;
    case CVLAudioMarkTypeLoop:
        text += QStringLiteral("%1. %2 - %3 :")
                    .arg(index)
                    .arg(time, marksAndPlaybackTimeText(mark.value(QStringLiteral("loopTime")).toDouble()));
        break;
    default:
        break;
    }
    QString shortLabel = mark.value(QStringLiteral("shortLabel")).toString();
    if (shortLabel.isEmpty())
        shortLabel = QStringLiteral("  ");
    // The last argument makes leftJustified cut as well as pad, so "A" becomes "A " and "ABC"
    // becomes "AB", and the labels after it start at the same offset.
    text += QLatin1Char(' ') + shortLabel.leftJustified(2, QLatin1Char(' '), true);
    QString label = mark.value(QStringLiteral("label")).toString();
    // An unnamed mark shows the text for its type; if that is empty too, the label is left out.
    if (label.isEmpty())
        label = CVLAudioMark::stringForAudioMarkType(type);
    if (!label.isEmpty())
        text += QLatin1Char(' ') + label;
    QString note = mark.value(QStringLiteral("textNote")).toString();
    if (!note.isEmpty()) {
        // Each line break in the note is followed by four spaces, so later lines align with the
        // first. The note's own newline plus the final one leaves a blank line before the next
        // mark.
        note.replace(QStringLiteral("\n"), QStringLiteral("\n    "));
        text += QStringLiteral("\n    %1\n").arg(note);
    }
    text += QLatin1Char('\n');
}

QStringList DocumentShareController::fileFormatNames()
{
    // The position in this list equals the FileFormat value, so the order must follow the enum.
    return {QStringLiteral("Practyx"), QStringLiteral("txt")};
}

QString DocumentShareController::fileTypeStringForFileFormat(qint64 format)
{
    switch (format) {
    case FileFormatPractyx:
        return QStringLiteral("pxcfg");
    case FileFormatTxt:
        return QStringLiteral("txt");
    default:
        return QString();
    }
}

QString DocumentShareController::marksAndPlaybackTimeText(double seconds)
{
    // The same text the marks show on screen, with the user's decimal separator.
    return CVLTimeIntervalFormatter::marksAndPlayback()->stringForTimeInterval(seconds);
}
