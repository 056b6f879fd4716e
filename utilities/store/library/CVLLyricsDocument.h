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

enum class Kind { PlainText, RichText, WebPage };
Kind kindOfData(const QByteArray &data);

// None when the data is not a text document (binary data, bad encoding).
std::optional<QString> plainTextFromData(const QByteArray &data);
QString plainTextFromRichText(const QByteArray &data);
QString plainTextFromWebPage(const QString &html);

} // namespace CVLLyricsDocument
