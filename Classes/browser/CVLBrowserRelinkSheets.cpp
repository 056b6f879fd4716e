#include "CVLBrowserRelinkSheets.h"

#include "CVLITunesMediaSelectorWindowController.h"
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
    auto selector = std::make_shared<CVLITunesMediaSelectorWindowController>();
    selector->titleTextField()->setText(values.prompt);
    selector->songTitleTextField()->setText(values.title);
    selector->songArtistTextField()->setText(values.artist);
    selector->songAlbumTextField()->setText(values.album);
    selector->songDurationTextField()->setText(values.duration);
    selector->setCompletionHandler(std::move(chosen));
    return selector;
}

void CVLBrowserRelinkSheets::install()
{
    CVLRelinkSheets::install(std::make_shared<CVLBrowserRelinkSheets>());
}
