/*
 * Turns the raw bytes of a playlist into a title and a list of entries, without opening a file or
 * resolving a path. A caller picks the format from the name's suffix and hands it back with the
 * bytes, and one parser per format fills the result. M3U and PLS share a line splitter, while XSPF
 * passes a byte scan before the XML reader sees it. Limits that were hit are recorded in the
 * result, so its flags matter as much as its entries.
 */
#include "PlaylistFile.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace pf {

namespace {

// M3U files carry no encoding: UTF-8 when the bytes are valid UTF-8, else Latin-1.
QString decodeLine(const QByteArray &line)
{
    // Decided line by line: a lone byte E9 decodes to U+FFFD, which encodes back as EF BF BD, so
    // the comparison fails and the line is read as Latin-1, giving é.
    QString text = QString::fromUtf8(line);
    // Invalid sequences decode to U+FFFD, which does not encode back to them.
    if (text.toUtf8() != line)
        return QString::fromLatin1(line);
    return text;
}

// Calls `take` with each line no longer than the cap, without its line end.
template <typename Take> void forEachLine(const QByteArray &bytes, PlaylistFileContents &contents, Take take)
{
    // CR and LF each end a line, so in "a\r\nb" the LF leaves an empty line, which is dropped. A
    // false from `take` stops the scan.
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        if (end - start > kPlaylistLineLengthLimit)
            ++contents.skippedLines;
        else if (end > start && !take(bytes.mid(start, end - start)))
            return;
        start = end + 1;
    }
}

bool addEntry(PlaylistFileContents &contents, const QString &entry)
{
    // Set by the first entry that does not fit, so a list of exactly the cap's size is not marked
    // truncated.
    if (contents.entries.size() >= kPlaylistEntryLimit) {
        contents.truncated = true;
        return false;
    }
    contents.entries.append(entry);
    return true;
}

PlaylistFileContents parseM3U(const QByteArray &bytes)
{
    PlaylistFileContents contents;
    QByteArray data = bytes;
    // With the byte order mark left on, a first line of #EXTM3U would not start with # and would
    // become an entry.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    forEachLine(data, contents, [&](const QByteArray &line) {
        const QString text = decodeLine(line).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            return true;
        return addEntry(contents, text);
    });
    return contents;
}

PlaylistFileContents parsePLS(const QByteArray &bytes)
{
    PlaylistFileContents contents;
    std::vector<std::pair<qint64, QString>> files;
    bool full = false;
    forEachLine(bytes, contents, [&](const QByteArray &line) {
        const QString text = decodeLine(line).trimmed();
        if (!text.startsWith(QLatin1String("File"), Qt::CaseInsensitive))
            return true;
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (equals < 0)
            return true;
        bool ok = false;
        // In "File2=a.mp3" the equals sign is at 5, so one character from index 4 gives the number
        // 2. Cutting at the first sign keeps later ones in a URL, and "Filename=x" drops out
        // because "name" is no number.
        const qint64 number = text.mid(4, equals - 4).toLongLong(&ok);
        const QString value = text.mid(equals + 1).trimmed();
        if (!ok || value.isEmpty())
            return true;
        // The cap applies before sorting: the first entries in the file are kept, not the
        // lowest-numbered.
        if (qsizetype(files.size()) >= kPlaylistEntryLimit) {
            full = true;
            return false;
        }
        files.emplace_back(number, value);
        return true;
    });
    // Numeric order puts File2 before File10; entries sharing a number are all kept, in file
    // order.
    std::stable_sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[number, value] : files)
        contents.entries.append(std::move(value));
    contents.truncated = full;
    return contents;
}

// One linear pass over the markup, before the XML reader: the nesting and
// every element's attributes within their limits, and no document type. Null
// when the file may be read; else why not. Text the pass cannot follow (an
// unclosed tag, a stray bracket) is left for the reader to judge.
QString xspfBoundsExceeded(const QByteArray &bytes)
{
    const char *const begin = bytes.constData();
    const char *const end = begin + bytes.size();
    const auto skipPast = [&](const char *from, const char *terminator) -> const char * {
        const QByteArrayView rest(from, end - from);
        const qsizetype at = rest.indexOf(QByteArrayView(terminator));
        return at < 0 ? end : from + at + qsizetype(std::strlen(terminator));
    };
    const auto startsWith = [&](const char *at, const char *prefix) {
        return QByteArrayView(at, end - at).startsWith(QByteArrayView(prefix));
    };
    int depth = 0;
    const char *at = begin;
    while (at < end) {
        at = static_cast<const char *>(std::memchr(at, '<', std::size_t(end - at)));
        if (!at)
            break;
        // Comments and CDATA must be tested before the plain "<!" below, which would otherwise
        // refuse them as document types.
        if (startsWith(at, "<!--")) {
            at = skipPast(at + 4, "-->");
        } else if (startsWith(at, "<![CDATA[")) {
            at = skipPast(at + 9, "]]>");
        } else if (startsWith(at, "<?")) {
            at = skipPast(at + 2, "?>");
        } else if (startsWith(at, "<!")) {
            return QStringLiteral("a document type");
        } else if (startsWith(at, "</")) {
            --depth;
            at = skipPast(at + 2, ">");
        } else {
            int attributes = 0;
            char quote = 0;
            const char *p = at + 1;
            for (; p < end; ++p) {
                // Inside quotes, = and > are plain text; outside them, each = counts as one
                // attribute.
                if (quote) {
                    if (*p == quote)
                        quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '=') {
                    if (++attributes > kXspfAttributeLimit)
                        return QStringLiteral("an element with more than %1 attributes").arg(kXspfAttributeLimit);
                } else if (*p == '>') {
                    break;
                }
            }
            if (p >= end)
                break;
            // A self-closing tag opens no level, so it leaves the depth alone.
            if (p[-1] != '/' && ++depth > kXspfDepthLimit)
                return QStringLiteral("elements nested more than %1 deep").arg(kXspfDepthLimit);
            at = p + 1;
        }
    }
    return {};
}

PlaylistFileContents parseXSPF(const QByteArray &bytes)
{
    PlaylistFileContents contents;
    if (QString exceeded = xspfBoundsExceeded(bytes); !exceeded.isNull()) {
        contents.refused = true;
        contents.refusal = std::move(exceeded);
        return contents;
    }
    QXmlStreamReader reader(bytes);
    int depth = 0;
    QStringList path;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            // No document type: its entities are how a small file grows huge.
            contents.refused = true;
            contents.refusal = QStringLiteral("a document type");
            contents.entries.clear();
            return contents;
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            path.append(reader.name().toString());
            const QString name = path.constLast();
            if (name == QLatin1String("title") && depth == 2 && contents.title.isNull()) {
                // Depth 2 is the playlist's own title; a track's title lies deeper and is passed
                // over. Reading the text also consumes the end tag, so no EndElement follows and
                // path and depth are stepped back by hand.
                contents.title = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                // A title that is present but blank must not stay null, or a later one would
                // replace it.
                if (contents.title.isNull())
                    contents.title = QLatin1String("");
                path.removeLast();
                // Matches playlist/trackList/track/location: four levels, with the track at index
                // 2.
                --depth;
            } else if (name == QLatin1String("location") && depth == 4 && path.at(2) == QLatin1String("track")) {
                const QString location = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                path.removeLast();
                --depth;
                if (!location.isEmpty() && location.size() <= kPlaylistLineLengthLimit && !addEntry(contents, location))
                    return contents;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (!path.isEmpty())
                path.removeLast();
        }
    }
    // Broken XML is refused only if it yielded nothing; otherwise what was read before the error
    // is kept.
    if (reader.hasError() && contents.entries.isEmpty() && contents.title.isNull()) {
        contents.refused = true;
        contents.refusal = reader.errorString();
    }
    return contents;
}

} // namespace

// Only the text after the last dot counts, in either case: "mix.old.PLS" is PLS.
PlaylistFormat playlistFormatForName(const QByteArray &fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    if (dot < 0)
        return PlaylistFormat::None;
    const QByteArray suffix = fileName.mid(dot + 1).toLower();
    if (suffix == "m3u" || suffix == "m3u8")
        return PlaylistFormat::M3U;
    if (suffix == "pls")
        return PlaylistFormat::PLS;
    if (suffix == "xspf")
        return PlaylistFormat::XSPF;
    return PlaylistFormat::None;
}

PlaylistFileContents parsePlaylistFile(PlaylistFormat format, const QByteArray &bytes)
{
    switch (format) {
    case PlaylistFormat::M3U:
        return parseM3U(bytes);
    case PlaylistFormat::PLS:
        return parsePLS(bytes);
    case PlaylistFormat::XSPF:
        return parseXSPF(bytes);
    case PlaylistFormat::None:
        break;
    }
    return {};
}

} // namespace pf
