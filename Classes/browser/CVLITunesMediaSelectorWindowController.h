#pragma once
// The sheet for choosing a music-library song by hand: the missing song's
// values above a library browser that shows only the music library and
// creates nothing. "Select" asks the shown pane to hand its selected song to
// the completion handler, which relinks and ends the sheet.
#include "CVLRelinkSheetParts.h"
#include "Controllers.h"

#include <functional>
#include <memory>

class CVLIMediaItem;
class CVLMediaController;
class DozUduzoOutlineViewController;
class QLabel;
class QPushButton;

// The sheet's content: the prompt, the song's values, the embedded browser
// and the two buttons.
class CVLITunesMediaSelectorContainerViewController : public pf::ui::ViewController {
public:
    explicit CVLITunesMediaSelectorContainerViewController(std::shared_ptr<CVLMediaController> library);
    ~CVLITunesMediaSelectorContainerViewController() override;

    // The embedded browser (made with the view).
    const std::shared_ptr<DozUduzoOutlineViewController> &dozUduzoOutlineViewController();
    // The shown pane hands its selection on; with no pane shown, nothing.
    void select();
    // Ends the sheet as cancelled.
    void cancel();

    QLabel *titleTextField();
    QLabel *songTitleTextField();
    QLabel *songAlbumTextField();
    QLabel *songArtistTextField();
    QLabel *songDurationTextField();
    QPushButton *selectButton();
    QPushButton *cancelButton();

protected:
    void loadView() override;

private:
    std::shared_ptr<CVLMediaController> m_library;
    std::shared_ptr<DozUduzoOutlineViewController> m_browser;
    QLabel *m_title = nullptr;
    CVLRelinkSheetParts::SongValueFields m_values;
    QPushButton *m_select = nullptr;
    QPushButton *m_cancel = nullptr;
};

class CVLITunesMediaSelectorWindowController : public pf::ui::WindowController {
public:
    using MediaItem = std::shared_ptr<CVLIMediaItem>;

    explicit CVLITunesMediaSelectorWindowController(std::shared_ptr<CVLMediaController> library);

    // Handed to the embedded browser's panes: they call it with the chosen song.
    void setCompletionHandler(std::function<void(const MediaItem &)> handler);

    const std::shared_ptr<CVLITunesMediaSelectorContainerViewController> &iTunesMediaSelectorContainerViewController();

    // Shortcuts to the container's parts.
    void select() { iTunesMediaSelectorContainerViewController()->select(); }
    void cancel() { iTunesMediaSelectorContainerViewController()->cancel(); }
    QLabel *titleTextField() { return iTunesMediaSelectorContainerViewController()->titleTextField(); }
    QLabel *songTitleTextField() { return iTunesMediaSelectorContainerViewController()->songTitleTextField(); }
    QLabel *songAlbumTextField() { return iTunesMediaSelectorContainerViewController()->songAlbumTextField(); }
    QLabel *songArtistTextField() { return iTunesMediaSelectorContainerViewController()->songArtistTextField(); }
    QLabel *songDurationTextField() { return iTunesMediaSelectorContainerViewController()->songDurationTextField(); }
    QPushButton *selectButton() { return iTunesMediaSelectorContainerViewController()->selectButton(); }
    QPushButton *cancelButton() { return iTunesMediaSelectorContainerViewController()->cancelButton(); }
    const std::shared_ptr<DozUduzoOutlineViewController> &dozUduzoOutlineViewController()
    {
        return iTunesMediaSelectorContainerViewController()->dozUduzoOutlineViewController();
    }

protected:
    void loadWindow() override;
    void windowDidLoad() override;

private:
    std::shared_ptr<CVLMediaController> m_library;
    std::shared_ptr<CVLITunesMediaSelectorContainerViewController> m_container;
    std::function<void(const MediaItem &)> m_completionHandler;
};
