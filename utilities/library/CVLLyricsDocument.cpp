/*
 * Turns the bytes of a lyrics file into plain text, or refuses them with a reason.
 * `plainTextFromData` checks the size, picks the reader by content, and decodes everything but
 * rich text before looking at it further. Rich text goes through a single-pass reader with a stack
 * of groups. A web page is first measured by `webPageOverLimits` and only then given to Qt's HTML
 * parser, because the parse is the expensive part. The functions share no state, so they can be
 * called in any order.
 */
#include "CVLLyricsDocument.h"

#include "NSString_CVLDrawing.h"

#include <QStringDecoder>
#include <QStringList>
#include <QTextDocument>
#include <QVariant>

#include <iterator>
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
    // NUL falls under the first test. That also refuses UTF-16 that lacks a byte-order mark: "A"
    // stored as 41 00 is valid UTF-8, but decodes to a letter and a NUL.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\n' && u != u'\r' && u != u'\t' && u != u'\f')
            return false;
        if (u == 0x7F)
            return false;
    }
    return true;
}

// The UTF-16 decoder passes a lone or reversed surrogate through.
bool hasUnpairedSurrogate(const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // A proper pair is stepped over whole, once here and once by the loop. D83D DE00 passes;
        // DE00 D83D fails on its first half, and a high half at the very end fails because nothing
        // follows it.
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// Gives the text only if every byte decoded and the result reads as text. The stateless flag makes
// an incomplete sequence at the end an error, such as an odd last byte in UTF-16; otherwise the
// decoder would keep it back for a next call that never comes. `hasError` means something only
// after `decode` has run.
std::optional<QString> decode(const QByteArray &data, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError() || !looksLikeText(text) || hasUnpairedSurrogate(text))
        return std::nullopt;
    return text;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Elements that end where their content ends: they never hold others.
bool isVoidElement(const QString &name)
{
    static const QStringList names{"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                   "input", "link", "meta", "param", "source", "track", "wbr"};
    return names.contains(name);
}

// Elements that a sibling of their own kind ends when it opens inside them.
bool closesItsOwnKind(const QString &name)
{
    static const QStringList names{"p", "li", "dt", "dd", "option", "tr", "td", "th"};
    return names.contains(name);
}

bool isPicture(const QString &name)
{
    return name == QLatin1String("img") || name == QLatin1String("object") || name == QLatin1String("embed");
}

// A page's nesting, elements and pictures counted in one pass, before the
// costly parse: the depth counted is at least the depth the text document
// would build, so a page within the limits parses in a fraction of a second.
// None when the page is within them, else why not.
std::optional<QString> webPageOverLimits(const QString &html)
{
    // Names of the elements open at this point, outermost first; its size is the current depth.
    std::vector<QString> open;
    int elements = 0, pictures = 0;
    const qsizetype n = html.size();
    const auto skipTo = [&](qsizetype from, QLatin1StringView end) {
        const qsizetype at = html.indexOf(end, from);
        // An end marker that never comes gives n, which ends the scan.
        return at < 0 ? n : at + end.size();
    };
    for (qsizetype i = 0; i < n;) {
        if (html[i] != u'<') {
            ++i;
            continue;
        }
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            i = skipTo(i + 4, QLatin1StringView("-->"));
            continue;
        }
        const bool closing = i + 1 < n && html[i + 1] == u'/';
        qsizetype j = i + (closing ? 2 : 1);
        // A tag needs a letter, '!' or '?' right after the '<' or "</", so "a < b" and "<3" count
        // as text.
        if (j >= n || (!isAsciiLetter(html[j]) && !(html[j] == u'!' || html[j] == u'?'))) {
            ++i; // a '<' of the text
            continue;
        }
        const qsizetype nameStart = j;
        while (j < n && (html[j].isLetterOrNumber() || html[j] == u'-' || html[j] == u':'))
            ++j;
        const QString name = html.mid(nameStart, j - nameStart).toLower();
        // The tag ends at the first '>' outside quotes.
        QChar quote;
        bool selfClosing = false;
        for (; j < n; ++j) {
            const QChar c = html[j];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                selfClosing = html[j - 1] == u'/';
                break;
            }
        }
        // For a tag that is never closed j is n here, so the loop ends after this tag has been
        // counted.
        i = j + 1;
        if (name.isEmpty() || html[nameStart] == u'!' || html[nameStart] == u'?')
            continue;
        if (closing) {
            for (auto it = open.rbegin(); it != open.rend(); ++it)
                if (*it == name) {
                    // `std::next(it).base()` is the forward position of the match itself, so the
                    // match goes together with all that was opened after it. With div, p, b open,
                    // "</p>" leaves div. An end tag without a match changes nothing.
                    open.erase(std::next(it).base(), open.end());
                    break;
                }
            continue;
        }
        if (++elements > kMaximumWebPageElements)
            return QStringLiteral("The page has more than %1 elements.").arg(kMaximumWebPageElements);
        if (isPicture(name) && ++pictures > kMaximumWebPagePictures)
            return QStringLiteral("The page has more than %1 pictures.").arg(kMaximumWebPagePictures);
        if (selfClosing || isVoidElement(name))
            continue;
        // Only the innermost element is looked at: "<p>a<p>b" stays one level deep, while
        // "<p><b><p>" counts three. Erring upwards is fine for a limit.
        if (closesItsOwnKind(name) && !open.empty() && open.back() == name)
            open.pop_back();
        open.push_back(name);
        // The limit itself is allowed: 256 open elements pass, the 257th refuses the page.
        if (open.size() > size_t(kMaximumWebPageDepth))
            return QStringLiteral("The page nests its elements more than %1 levels deep.").arg(kMaximumWebPageDepth);
    }
    return std::nullopt;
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
        "fonttbl", "colortbl",  "stylesheet", "info",         "pict",      "header",
        "headerl", "headerr",   "headerf",    "footer",       "footerl",   "footerr",
        "footerf", "themedata", "datastore",  "latentstyles", "listtable", "listoverridetable",
        "rsidtbl", "generator", "object",     "fldinst",      "xmlnstbl",  "colorschememapping",
        "filetbl", "revtbl",    "bkmkstart",  "bkmkend",      "footnote",  "annotation",
    };
    for (const char *w : words)
        if (word == w)
            return true;
    return false;
}

} // namespace

// Judges by content alone. Rich text must begin at the very first byte; a web page may follow
// blanks or a UTF-8 mark, but its first character must be '<' and its tags must show within the
// first 4096 bytes. Lyrics that merely mention "<html" further on stay plain text.
Kind kindOfData(const QByteArray &data)
{
    if (startsWith(data, "{\\rtf"))
        return Kind::RichText;
    QByteArray head = data.left(4096).trimmed().toLower();
    if (head.startsWith("\xef\xbb\xbf"))
        head = head.mid(3).trimmed();
    if (head.startsWith('<') && (head.startsWith("<!doctype html") || head.contains("<html") || head.contains("<body")))
        return Kind::WebPage;
    return Kind::PlainText;
}

QString plainTextFromRichText(const QByteArray &data)
{
    struct Group {
        bool skip = false;
        int unicodeSkip = 1;
    };
    std::vector<Group> groups{Group{}};
    QString text;
    int pendingSkip = 0; // fallback characters after a \u still to pass over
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
            // "{\*" marks a destination that a reader may ignore if it does not know it; here all
            // of them are ignored.
            if (i + 2 < n && data[i + 1] == '\\' && data[i + 2] == '*')
                groups.back().skip = true;
            continue;
        }
        if (c == '}') {
            pendingSkip = 0;
            // The bottom group stays even with surplus closing braces, so `groups.back()` is
            // always valid.
            if (groups.size() > 1)
                groups.pop_back();
            continue;
        }
        // Raw line breaks only wrap the source; breaks of the text come from control words or a
        // backslash before the line end.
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
            const int byte = i + 2 < n ? data.mid(i + 1, 2).toInt(&ok, 16) : 0;
            if (ok) {
                // The byte is read as Latin-1, so \'e9 gives é. Without two hex digits only the
                // escape itself is dropped and reading goes on right behind it.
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
            // The loop's own increment then lands on the first byte after the word. In "\par
            // Hello" the space is swallowed and the next byte read is 'H'.
            i = k - 1;
            if (word == "par" || word == "line" || word == "sect" || word == "page") {
                put(QChar(u'\n'));
            } else if (word == "tab") {
                put(QChar(u'\t'));
            } else if (word == "uc" && hasNumber) {
                groups.back().unicodeSkip = qMax(0, number);
            } else if (word == "u" && hasNumber) {
                // The parameter is a signed 16-bit number, so codes above 32767 are written
                // negative: -10179 stands for 55357, which is D83D.
                const int code = number < 0 ? number + 65536 : number;
                if (!groups.back().skip && pendingSkip == 0)
                    text.append(QChar(char16_t(code)));
                pendingSkip = groups.back().unicodeSkip;
            } else if (isSkippedDestination(word)) {
                groups.back().skip = true;
            }
        }
    }
    return NSString_CVLDrawing::validUnicodeText(std::move(text));
}

std::optional<QString> plainTextFromWebPage(const QString &html, QString *whyNot)
{
    // Must come before `setHtml`, which would already pay the cost that the limits are there to
    // avoid.
    if (const std::optional<QString> over = webPageOverLimits(html)) {
        if (whyNot)
            *whyNot = *over;
        return std::nullopt;
    }
    SealedDocument document;
    document.setHtml(html);
    // Images and other objects leave a replacement character; lyrics want none.
    return NSString_CVLDrawing::validUnicodeText(document.toPlainText().remove(QChar::ObjectReplacementCharacter));
}

std::optional<QString> plainTextFromData(const QByteArray &data, QString *whyNot)
{
    const auto refuse = [whyNot](const QString &reason) -> std::optional<QString> {
        if (whyNot)
            *whyNot = reason;
        return std::nullopt;
    };
    // Checked before any decoding, so the work below is bounded.
    if (data.size() > kMaximumSize)
        return refuse(QStringLiteral("The file is larger than %1 bytes.").arg(kMaximumSize));
    // Rich text is 7-bit with escapes, though editors leave 8-bit bytes of the
    // document's code page in it: it is read as bytes, not decoded first.
    if (kindOfData(data) == Kind::RichText)
        return data.contains('\0') ? refuse(QStringLiteral("The rich text holds NUL bytes."))
                                   : std::optional<QString>(plainTextFromRichText(data));
    // A byte-order mark picks the encoding and is cut off before decoding; without one the bytes
    // must be UTF-8.
    std::optional<QString> text;
    if (startsWith(data, "\xff\xfe"))
        text = decode(data.mid(2), QStringConverter::Utf16LE);
    else if (startsWith(data, "\xfe\xff"))
        text = decode(data.mid(2), QStringConverter::Utf16BE);
    else if (startsWith(data, "\xef\xbb\xbf"))
        text = decode(data.mid(3), QStringConverter::Utf8);
    else
        text = decode(data, QStringConverter::Utf8);
    if (!text)
        return refuse(
            QStringLiteral("The file is not text: it holds control characters or is not valid UTF-8 or UTF-16."));
    // Asked again on the decoded text: the tags of a UTF-16 page cannot be recognised in its raw
    // bytes.
    if (kindOfData(text->toUtf8()) == Kind::WebPage)
        return plainTextFromWebPage(*text, whyNot);
    return text;
}

} // namespace CVLLyricsDocument
