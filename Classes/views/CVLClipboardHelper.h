#pragma once
// Copying a song's marks to the clipboard and adding them to another song.
// The copy carries the song's whole settings dictionary as compact JSON under
// a MIME type of our own, replacing whatever the clipboard held; the paste
// takes only its marks. Reading is bounded (size, nesting, marks, texts) and
// checked before anything is applied: a paste either applies every mark or,
// with an error, none. Main thread only.
#include "Error.h"

#include <QString>

#include <memory>

class CVLMediaItemLocalData;

namespace CVLClipboardHelper {

// The clipboard's type of a copied song.
inline const QString kAudiomarksMimeType = QStringLiteral("application/x-cvlaudiomarkspasteboardtype");
// What a paste reads at most: the clipboard's bytes, the nesting of its JSON,
// the marks in it and the characters of any one text of a mark. Clipboard
// data comes from any program; beyond these it is refused whole.
constexpr qsizetype kMaximumBytes = 8 * 1024 * 1024;
constexpr int kMaximumDepth = 32;
constexpr qsizetype kMaximumMarks = 2000;
constexpr qsizetype kMaximumTextLength = 64 * 1024;

[[nodiscard]] bool hasAudiomarksOnClipboard();
[[nodiscard]] pf::Status makeCopyOfMildToClipboard(const std::shared_ptr<CVLMediaItemLocalData> &song);
// Nothing on the clipboard of our type: nothing happens and no error.
[[nodiscard]] pf::Status applyAudiomarksToMildFromClipboard(const std::shared_ptr<CVLMediaItemLocalData> &song);
QString pasteAudiomarkMenuItemTitle();
QString makeCopyAudiomarksMenuItemTitle(const QString &title);
// The marks of the clipboard's data as {"audioMarks": list} (empty when the
// data holds none): an object whose "audioMarks" lists mark objects, each with
// a finite "time", a finite "loopTime" and an "audioMarkType" of 1 to 3 when
// they are given, and no text longer than kMaximumTextLength. Anything else,
// and data too large or nested too deeply, is an error naming the first
// entry at fault.
[[nodiscard]] pf::Result<QVariantMap> readAudiomarks(const QByteArray &data);

} // namespace CVLClipboardHelper
