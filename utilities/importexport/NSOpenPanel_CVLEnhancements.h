#pragma once
// Asking the user for a folder the program may not read.
//
// Nothing here keeps a file from the program but the file system's own
// rights, so the grant is the folder the user picks; whoever asks keeps its
// path (a bookmark is the path here) and tries again once the rights are
// fixed.
#include <QString>
#include <QUrl>

#include <functional>

namespace NSOpenPanel_CVLEnhancements {

// A folder panel on the main window, listing media files and opening in
// `folder`, titled after `name` (empty: the general usage text). The
// completion runs once on the main thread with the chosen folder, or an
// empty URL when the user cancelled. Call on the main thread.
void showOpenPanelForRightsAccessTo(const QUrl &folder, const QString &name,
                                    std::function<void(const QUrl &granted)> completion);

} // namespace NSOpenPanel_CVLEnhancements
