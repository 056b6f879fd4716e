/*
 * Turns the bytes of a lyrics document into plain text, or into nothing when they are too large,
 * wrongly encoded or binary. plainTextFromData drives the work: rich text is recognised on the raw
 * bytes and read byte by byte, and other data is decoded first and only then checked for being a
 * web page. That order lets a UTF-16 page be recognised too, because the check runs on the decoded
 * text written back as UTF-8. No state is kept between calls.
 */
#include "CVLLyricsDocument.h"

#include <QStringDecoder>
#include <QTextDocument>
#include <QVariant>

#include <vector>

namespace CVLLyricsDocument {

namespace {

bool startsWith(const QByteArray &data, const char *prefix)
{
    return data.startsWith(QByteArray(prefix));
}

// Text as it comes from an editor: no NUL and no control characters other
// than line breaks, tabs and form feeds.
bool looksLikeText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\n' && u != u'\r' && u != u'\t' && u != u'\f')
            return false;
        if (u == 0x7F)
            return false;
    }
    return true;
}

std::optional<QString> decode(const QByteArray &data, QStringConverter::Encoding encoding)
{
    // Stateless makes a character cut off at the end of the data an error instead of a remainder
    // kept for a next call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    // decode() returns a lazy object, and the work happens on conversion to QString. With auto
    // here, hasError() would be asked before anything was decoded.
    const QString text = decoder.decode(data);
    if (decoder.hasError() || !looksLikeText(text))
        return std::nullopt;
    return text;
}

// A text document that loads nothing a page names.
class SealedDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// Destinations that hold no text of the document: tables, pictures, metadata.
bool isSkippedDestination(const QByteArray &word)
{
    static const char *const words[] = {
        "fonttbl",  "colortbl",  "stylesheet", "info",      "pict",       "header",    "headerl",   "headerr",
        "headerf",  "footer",    "footerl",    "footerr",   "footerf",    "themedata", "datastore", "latentstyles",
        "listtable", "listoverridetable", "rsidtbl", "generator", "object", "fldinst", "xmlnstbl",
        "colorschememapping", "filetbl", "revtbl", "bkmkstart", "bkmkend", "footnote", "annotation",
    };
    for (const char *w : words)
        if (word == w)
            return true;
    return false;
}

} // namespace

Kind kindOfData(const QByteArray &data)
{
    if (startsWith(data, "{\\rtf"))
        return Kind::RichText;
    QByteArray head = data.left(4096).trimmed().toLower();
    if (head.startsWith("\xef\xbb\xbf"))
        head = head.mid(3).trimmed();
    // A leading '<' is not enough: lyrics that open with "<Chorus>" stay plain text unless a page
    // mark also appears in the first 4096 bytes.
    if (head.startsWith('<') &&
        (head.startsWith("<!doctype html") || head.contains("<html") || head.contains("<body")))
        return Kind::WebPage;
    return Kind::PlainText;
}

QString plainTextFromRichText(const QByteArray &data)
{
    // The settings a closing brace undoes. An opening brace copies the outer group's, so
    // everything nested in a skipped group is skipped too.
    struct Group {
        bool skip = false;
        int unicodeSkip = 1;
    };
    std::vector<Group> groups{Group{}};
    QString text;
    int pendingSkip = 0; // fallback characters after a \u still to pass over
    // Fallback characters are counted down even in a skipped group, so the count stays in step
    // with the input.
    const auto put = [&](QChar c) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!groups.back().skip)
            text.append(c);
    };
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        if (c == '{') {
            pendingSkip = 0;
            groups.push_back(groups.back());
            // "{\*" marks a destination that a reader may ignore, so the whole group is dropped.
            if (i + 2 < n && data[i + 1] == '\\' && data[i + 2] == '*')
                groups.back().skip = true;
            continue;
        }
        if (c == '}') {
            pendingSkip = 0;
            // The outermost group stays even when there are too many closing braces, because
            // groups.back() needs an element.
            if (groups.size() > 1)
                groups.pop_back();
            continue;
        }
        // Raw line breaks only lay out the file; breaks in the text come from control words or an
        // escaped line break.
        if (c == '\r' || c == '\n')
            continue;
        if (c != '\\') {
            put(QChar::fromLatin1(c));
            continue;
        }
        if (++i >= n)
            break;
        const char d = data[i];
        if (d == '\\' || d == '{' || d == '}') {
            put(QChar::fromLatin1(d));
        } else if (d == '~') {
            put(QChar(0x00A0));
        } else if (d == '_') {
            put(QChar(u'-'));
        } else if (d == '\r' || d == '\n') {
            put(QChar(u'\n'));
        } else if (d == '\'') {
            bool ok = false;
            // Two hex digits give one Latin-1 character: \'e9 is 233, "é". Without two valid
            // digits only the \' is dropped.
            const int byte = i + 2 < n ? data.mid(i + 1, 2).toInt(&ok, 16) : 0;
            if (ok) {
                put(QChar::fromLatin1(char(byte)));
                i += 2;
            }
        } else if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')) {
            qsizetype j = i;
            while (j < n && ((data[j] >= 'a' && data[j] <= 'z') || (data[j] >= 'A' && data[j] <= 'Z')))
                ++j;
            const QByteArray word = data.mid(i, j - i);
            qsizetype k = j;
            if (k < n && data[k] == '-')
                ++k;
            while (k < n && data[k] >= '0' && data[k] <= '9')
                ++k;
            bool hasNumber = false;
            const int number = k > j ? data.mid(j, k - j).toInt(&hasNumber) : 0;
            if (k < n && data[k] == ' ')
                ++k; // the delimiting space belongs to the control word
            // The loop's own ++i then lands on the first character after the control word.
            i = k - 1;
            if (word == "par" || word == "line" || word == "sect" || word == "page") {
                put(QChar(u'\n'));
            } else if (word == "tab") {
                put(QChar(u'\t'));
            } else if (word == "uc" && hasNumber) {
                groups.back().unicodeSkip = qMax(0, number);
            } else if (word == "u" && hasNumber) {
                const int code = number < 0 ? number + 65536 : number;
                if (!groups.back().skip && pendingSkip == 0)
                    text.append(QChar(char16_t(code)));
                pendingSkip = groups.back().unicodeSkip;
            } else if (isSkippedDestination(word)) {
                groups.back().skip = true;
            }
        }
    }
    return text;
}

QString plainTextFromWebPage(const QString &html)
{
    SealedDocument document;
    document.setHtml(html);
    // Images and other objects leave a replacement character; lyrics want none.
    return document.toPlainText().remove(QChar::ObjectReplacementCharacter);
}

std::optional<QString> plainTextFromData(const QByteArray &data)
{
    if (data.size() > kMaximumSize)
        return std::nullopt;
    // Rich text is 7-bit with escapes, though editors leave 8-bit bytes of the
    // document's code page in it: it is read as bytes, not decoded first.
    if (kindOfData(data) == Kind::RichText)
        return data.contains('\0') ? std::nullopt : std::optional<QString>(plainTextFromRichText(data));
    std::optional<QString> text;
    if (startsWith(data, "\xff\xfe"))
        text = decode(data.mid(2), QStringConverter::Utf16LE);
    else if (startsWith(data, "\xfe\xff"))
        text = decode(data.mid(2), QStringConverter::Utf16BE);
    else if (startsWith(data, "\xef\xbb\xbf"))
        text = decode(data.mid(3), QStringConverter::Utf8);
    else
        text = decode(data, QStringConverter::Utf8);
    // Data without a byte-order mark must be valid UTF-8; no other encoding is tried.
    if (!text)
        return std::nullopt;
    if (kindOfData(text->toUtf8()) == Kind::WebPage)
        return plainTextFromWebPage(*text);
    return text;
}

} // namespace CVLLyricsDocument
