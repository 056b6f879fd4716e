/*
 * Escapes, searches, measures, cuts, checks and compares text. The functions keep no state between
 * calls and return new values. Cutting and counting work on grapheme clusters, so a character
 * built from several UTF-16 units is not split. Several results and comparisons depend on a null
 * QString being distinct from an empty one, a difference that plain QString equality ignores.
 */
#include "NSString_CVLDrawing.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QUrl>

namespace NSString_CVLDrawing {
namespace {

// The characters a URL query may hold unescaped besides letters, digits and "-._~".
const QByteArray kQueryAllowedExtras = QByteArrayLiteral("!$&'()*+,;=:@/?");

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Letters without their accents, for diacritic-insensitive search.
QString withoutDiacritics(const QString &s)
{
    // Decomposition splits an accented letter into base and mark, so "é" becomes "e" plus U+0301
    // and the loop drops the mark. A letter with no decomposition stays as it is.
    const QString decomposed = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const auto category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
            category != QChar::Mark_Enclosing)
            out.append(c);
    }
    return out;
}

// The grapheme boundary at or after `index`.
qsizetype boundaryAtOrAfter(const QString &s, qsizetype index)
{
    if (index <= 0)
        return 0;
    if (index >= s.size())
        return s.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    finder.setPosition(index);
    if (finder.isAtBoundary())
        return index;
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? s.size() : next;
}

} // namespace

QString encodedURLString(const QString &self)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(self, kQueryAllowedExtras));
}

QString decodedURLString(const QString &self)
{
    // Escaped bytes are gathered until a literal character or the end, because one character can
    // span several escapes: "%C3%A9" collects two bytes that decode together to "é".
    QByteArray bytes;
    bytes.reserve(self.size());
    QString out;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    auto flush = [&]() -> bool {
        if (bytes.isEmpty())
            return true;
        const QString part = decoder.decode(bytes);
        bytes.clear();
        // A stateless decoder reports an incomplete sequence as an error, so "%C3" on its own
        // makes the whole result null.
        if (decoder.hasError())
            return false;
        out.append(part);
        return true;
    };
    for (qsizetype i = 0; i < self.size(); ++i) {
        const QChar c = self.at(i);
        if (c == QLatin1Char('%')) {
            // Two digits must follow the percent sign: "%41" passes with i = 0 and size 3, while
            // "%4" is refused.
            if (i + 2 >= self.size())
                return QString();
            const int hi = hexValue(self.at(i + 1));
            const int lo = hexValue(self.at(i + 2));
            if (hi < 0 || lo < 0)
                return QString();
            bytes.append(char(hi * 16 + lo));
            i += 2;
        } else {
            if (!flush())
                return QString();
            out.append(c);
        }
    }
    if (!flush())
        return QString();
    // Null means failure here, so empty input has to come back as an empty, non-null string.
    return out.isNull() ? QString(QLatin1String("")) : out;
}

bool containsString(const QString &self, const QString &text)
{
    return containsString(self, text, 0);
}

bool containsString(const QString &self, const QString &text, unsigned options)
{
    if (text.isEmpty())
        return false;
    const Qt::CaseSensitivity cs = (options & CaseInsensitiveSearch) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (options & RegularExpressionSearch) {
        QRegularExpression::PatternOptions po = QRegularExpression::NoPatternOption;
        if (cs == Qt::CaseInsensitive)
            po |= QRegularExpression::CaseInsensitiveOption;
        QString pattern = text;
        // The group makes the anchor cover the whole pattern; without it, "a|b" would be anchored
        // in its first or last alternative only.
        if (options & AnchoredSearch)
            pattern = (options & BackwardsSearch) ? QStringLiteral("(?:%1)\\z").arg(text)
                                                  : QStringLiteral("\\A(?:%1)").arg(text);
        const QRegularExpression re(pattern, po);
        // A pattern that does not compile counts as not found.
        return re.isValid() && re.match(self).hasMatch();
    }
    QString haystack = self;
    QString needle = text;
    if (options & DiacriticInsensitiveSearch) {
        haystack = withoutDiacritics(haystack);
        needle = withoutDiacritics(needle);
    }
    if (options & AnchoredSearch)
        return (options & BackwardsSearch) ? haystack.endsWith(needle, cs) : haystack.startsWith(needle, cs);
    return haystack.contains(needle, cs);
}

bool isHexNumber(const QString &self)
{
    // Upper-case digits count too: the search this test stands for asks for a
    // case-insensitive comparison.
    for (QChar c : self) {
        // Only the characters are checked, not their order, so "0x1F" passes, and so does an empty
        // text.
        if (c != QLatin1Char('x') && c != QLatin1Char('X') && hexValue(c) < 0)
            return false;
    }
    return true;
}

bool isDecimalNumber(const QString &self)
{
    for (QChar c : self) {
        if (!(c.unicode() >= '0' && c.unicode() <= '9') && c != QLatin1Char('-') && c != QLatin1Char('+'))
            return false;
    }
    return true;
}

QSizeF sizeWithBoundingSize(const QString &self, const QSizeF &boundingSize, const QFont &font)
{
    QTextLayout layout(self, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal width = 0;
    qreal height = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(boundingSize.width());
        // Lines that no longer fit the container are not laid out.
        if (height > 0 && height + line.height() > boundingSize.height())
            break;
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return QSizeF(std::min(width, boundingSize.width()), height);
}

QString stringByTrimmingWhiteSpace(const QString &self)
{
    const QString trimmed = self.trimmed();
    if (trimmed.isEmpty())
        return QString();
    return trimmed;
}

QString unicodeSafeSubstringToIndex(const QString &self, qsizetype index)
{
    // An index inside a cluster is rounded up: index 1 in a two-unit emoji keeps both units.
    return self.left(boundaryAtOrAfter(self, index));
}

QString unicodeSafeSubstringAtIndex(const QString &self, qsizetype index)
{
    if (index < 0 || index >= self.size())
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, self);
    finder.setPosition(index);
    qsizetype begin = index;
    // An index in the middle of a cluster is moved back to its start, so that the whole cluster is
    // returned.
    if (!finder.isAtBoundary()) {
        begin = finder.toPreviousBoundary();
        if (begin < 0)
            begin = 0;
    }
    finder.setPosition(begin);
    qsizetype end = finder.toNextBoundary();
    if (end < 0)
        end = self.size();
    return self.mid(begin, end - begin);
}

qsizetype numberOfVisibleCharacters(const QString &self)
{
    if (self.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, self);
    qsizetype count = 0;
    // The finder starts at position 0 and gives -1 past the end, so each successful step is one
    // cluster: "e" plus U+0301 counts as 1.
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString unicodeSafeSubstringToVisibleCharacterIndex(const QString &self, quint64 count)
{
    if (self.isEmpty())
        return QString(QLatin1String(""));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, self);
    quint64 taken = 0;
    qsizetype end = 0;
    for (;;) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
        // The count is tested after a cluster is taken, so 0 and 1 both give the first one, and a
        // count beyond the length gives the whole text.
        if (++taken >= count)
            break;
    }
    return self.left(end);
}

bool isValidEmailAddress(const QString &self)
{
    // Each domain label has at most 63 characters: one, up to 61 more, and one. The multiline
    // option lets the anchors match at every line, which is why matches are counted below.
    static const QRegularExpression pattern(
        QStringLiteral("^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
                       "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    int matches = 0;
    auto it = pattern.globalMatch(self);
    // Two matches already settle the answer, so the search stops there.
    while (it.hasNext() && matches < 2) {
        it.next();
        ++matches;
    }
    return matches == 1;
}

bool hasStringValue(const QString &self)
{
    return !self.isEmpty();
}

bool string(const QString &a, const QString &b)
{
    // Null has to be handled first, because QString's own equality treats null and empty as the
    // same.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

QString validUnicodeText(QString text)
{
    // NUL goes first: two surrogate halves with only a NUL between them then meet and are kept as
    // a pair.
    text.remove(QChar(u'\0'));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // Skipping the low half keeps the next turn from taking it for a lone one. Replacement is
        // one unit for one, so n stays right.
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

bool trimString(const QString &a, const QString &b)
{
    // Trimming turns a text of only white space into null, so " " equals both an empty and a
    // missing text here.
    return string(a.isNull() ? a : stringByTrimmingWhiteSpace(a), b.isNull() ? b : stringByTrimmingWhiteSpace(b));
}

bool isBlankString(const QString &text)
{
    return text.isNull() || text.trimmed().isEmpty();
}

} // namespace NSString_CVLDrawing
