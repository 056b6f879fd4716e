#pragma once
// Copying a song's marks to the clipboard and adding them to another song.
// The copy carries the song's whole settings dictionary as compact JSON under
// a MIME type of our own; the paste takes only its marks. Reading is bounded
// (size and nesting), and anything but an object with a list of marks is
// refused with an error, leaving the song as it was. Main thread only.
#include "Error.h"

#include <QString>

#include <memory>

class CVLMediaItemLocalData;

namespace CVLClipboardHelper {

// The clipboard's type of a copied song.
inline const QString kAudiomarksMimeType = QStringLiteral("application/x-practyx-audiomarks");
// The most a paste reads, and how deep its JSON may nest.
constexpr qsizetype kMaximumBytes = 16 * 1024 * 1024;
constexpr int kMaximumDepth = 32;

[[nodiscard]] bool hasAudiomarksOnClipboard();
[[nodiscard]] pf::Status makeCopyOfMildToClipboard(const std::shared_ptr<CVLMediaItemLocalData> &song);
// Nothing on the clipboard of our type: nothing happens and no error.
[[nodiscard]] pf::Status applyAudiomarksToMildFromClipboard(const std::shared_ptr<CVLMediaItemLocalData> &song);
QString pasteAudiomarkMenuItemTitle();
QString makeCopyAudiomarksMenuItemTitle(const QString &title);
// The marks of the clipboard's data: an object whose "audioMarks" is a list;
// an error for data too large, too deep, not JSON or of other kinds.
[[nodiscard]] pf::Result<QVariantMap> readAudiomarks(const QByteArray &data);

} // namespace CVLClipboardHelper
