// Feeds arbitrary bytes to the lyrics readers; the first byte picks one: the
// whole reader (kind by content: plain text, UTF-16 by its mark, rich text, a
// web page), the rich-text reader alone, or the web-page reader alone. Whatever
// text comes back must be valid Unicode without NUL.
#include "CVLLyricsDocument.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void requireValid(const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isNull())
            std::abort();
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The web-page reader lays text out with fonts: it needs the application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        if (const auto text = CVLLyricsDocument::plainTextFromData(bytes))
            requireValid(*text);
        break;
    case 1:
        requireValid(CVLLyricsDocument::plainTextFromRichText(bytes));
        break;
    default:
        if (const auto text = CVLLyricsDocument::plainTextFromWebPage(QString::fromUtf8(bytes)))
            requireValid(*text);
        break;
    }
    return 0;
}
