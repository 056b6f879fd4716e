/*
 * Creates the window controllers used to relink a song: a locator given the library and the song,
 * and a selector whose labels are filled in before it is returned.
 */
#include "CVLBrowserRelinkSheets.h"

#include "CVLITunesMediaSelectorWindowController.h"
#include "CVLMediaController.h"
#include "CVLSongLocatorWindowController.h"

#include <QLabel>

std::shared_ptr<pf::ui::WindowController>
CVLBrowserRelinkSheets::songLocator(const std::shared_ptr<CVLMediaController> &library, const Song &song)
{
    return std::make_shared<CVLSongLocatorWindowController>(library, song);
}

std::shared_ptr<pf::ui::WindowController>
CVLBrowserRelinkSheets::songSelector(const SelectorValues &values, std::function<void(const MediaItem &)> chosen)
{
    // The library is held weakly, so these sheets do not keep it alive. If none was given, or it
    // is gone by now, whatever sharedIfMade returns is used instead.
    auto library = m_library.lock();
    if (!library)
        library = CVLMediaController::sharedIfMade();
    auto selector = std::make_shared<CVLITunesMediaSelectorWindowController>(library);
    selector->setCompletionHandler(std::move(chosen));
    selector->titleTextField()->setText(values.prompt);
    selector->songTitleTextField()->setText(values.title);
    selector->songArtistTextField()->setText(values.artist);
    selector->songAlbumTextField()->setText(values.album);
    selector->songDurationTextField()->setText(values.duration);
    return selector;
}

void CVLBrowserRelinkSheets::install(std::weak_ptr<CVLMediaController> library)
{
    // The instance is handed over as a shared pointer, so it lives on after this call.
    CVLRelinkSheets::install(std::make_shared<CVLBrowserRelinkSheets>(std::move(library)));
}
