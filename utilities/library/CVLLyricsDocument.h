#pragma once
// The plain text of a lyrics document: plain text (UTF-8, or UTF-16 by its
// byte-order mark), rich text, or a web page. A document can name other files
// (images, style sheets, linked objects); none is ever loaded: rich text goes
// through a small reader of our own that keeps only the text, and a web page
// through a text document that answers every resource request with nothing.
#include <QByteArray>
#include <QString>

#include <optional>

namespace CVLLyricsDocument {

// Lyrics files are short; anything larger is not one.
constexpr qint64 kMaximumSize = 1024 * 1024;

// A text document's parse grows much faster than its nesting and its pictures
// in one line; no page of lyrics comes near these.
constexpr int kMaximumWebPageDepth = 256;
constexpr int kMaximumWebPageElements = 10000;
constexpr int kMaximumWebPagePictures = 256;

enum class Kind { PlainText, RichText, WebPage };
[[nodiscard]] Kind kindOfData(const QByteArray &data);

// Every text these give is valid Unicode without NUL. None when the data is
// not a text document (binary data, bad encoding) or a page too costly to
// read; `whyNot` then says which, in words for the user.
[[nodiscard]] std::optional<QString> plainTextFromData(const QByteArray &data, QString *whyNot = nullptr);
// Rich text escapes that name NUL or half of a surrogate pair are left out.
[[nodiscard]] QString plainTextFromRichText(const QByteArray &data);
[[nodiscard]] std::optional<QString> plainTextFromWebPage(const QString &html, QString *whyNot = nullptr);

} // namespace CVLLyricsDocument
