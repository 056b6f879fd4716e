#pragma once
// The sheet for choosing a music-library song by hand: the missing song's
// values above the library's items; "Select" hands the chosen item to the
// completion handler, which ends the sheet.
#include "CVLRelinkSheetParts.h"
#include "Controllers.h"

#include <functional>
#include <memory>

class CVLIMediaItem;
class QLabel;
class QListWidget;
class QPushButton;

class CVLITunesMediaSelectorWindowController : public pf::ui::WindowController {
public:
    using MediaItem = std::shared_ptr<CVLIMediaItem>;

    CVLITunesMediaSelectorWindowController();

    void setCompletionHandler(std::function<void(const MediaItem &)> handler)
    {
        m_completionHandler = std::move(handler);
    }

    // Hands the selected item on; nothing while none is selected.
    void select();
    // Ends the sheet as cancelled.
    void cancel();

    QLabel *titleTextField();
    QLabel *songTitleTextField();
    QLabel *songAlbumTextField();
    QLabel *songArtistTextField();
    QLabel *songDurationTextField();
    QListWidget *itemList();
    QPushButton *selectButton();
    QPushButton *cancelButton();
    QList<MediaItem> items() const { return m_items; }

protected:
    void loadWindow() override;

private:
    std::function<void(const MediaItem &)> m_completionHandler;
    QList<MediaItem> m_items;
    QLabel *m_title = nullptr;
    CVLRelinkSheetParts::SongValueFields m_values;
    QListWidget *m_list = nullptr;
    QPushButton *m_select = nullptr;
    QPushButton *m_cancel = nullptr;
};
