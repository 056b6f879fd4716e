#pragma once
// The strip at the top of the main window: the current song's title, its
// artist and album, its artwork and a status line (the import or analysis
// progress, or once the song is ready its tempo at the current speed); the
// previous and next song buttons, the up-next list in a popup, a context
// menu with Get Info, and the song-list and mode buttons, which the main
// window's controller drives. Main thread only.
#include "MacAudioBaseViewController.h"

#include "CVLWindows.h"
#include "Error.h"
#include "PractyxMacButton.h"

#include <QAction>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>

class CVLKeyValueObserver;
class PractyxMacButton;
class PractyxTextField;
class QAbstractButton;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;

class MacTopToolbarViewController : public MacAudioBaseViewController {
public:
    explicit MacTopToolbarViewController(Playback playback);
    ~MacTopToolbarViewController() override;

    PractyxMacButton *tunesButton() { return loadViewIfNeeded(), m_tunesButton.data(); }
    // The mode buttons: 0 waveform, 1 equalizer, 2 stereo separation, 3 lyrics; none for another.
    PractyxMacButton *modeButton(int mode);
    QLabel *titleField() { return loadViewIfNeeded(), m_songTitleTextField.data(); }
    QLabel *songTitleTextField() { return titleField(); }
    QLabel *artistAlbumTextField() { return loadViewIfNeeded(), m_artistAlbumTextField.data(); }
    QLabel *albumArtworkImageView() { return loadViewIfNeeded(), m_artworkView.data(); }
    PractyxTextField *statusLabel() { return loadViewIfNeeded(), m_statusLabel.data(); }
    QWidget *boxView() { return loadViewIfNeeded(), m_boxView.data(); }
    PractyxMacButton *upNextQueueButton() { return loadViewIfNeeded(), m_upNextButton.data(); }
    PractyxMacButton *rewindButton() { return loadViewIfNeeded(), m_rewindButton.data(); }
    PractyxMacButton *forwardButton() { return loadViewIfNeeded(), m_forwardButton.data(); }
    QMenu *contextMenu() { return loadViewIfNeeded(), m_contextMenu.data(); }
    // The up-next popup and its list (made on first opening).
    QFrame *upNextQueuePopover() const { return m_popover; }
    QListWidget *upNextQueueList() const { return m_upNextList; }
    // The image shown: what the view shows, kept for tests at any ratio.
    QImage shownArtwork() const { return m_shownArtwork; }

    // The artwork of a music-library song (song type 2); none gives the placeholder.
    using ArtworkProvider = std::function<QImage(const Song &)>;
    void setArtworkProvider(ArtworkProvider provider) { m_artworkProvider = std::move(provider); }

    void updateAllViews();
    void updateDisplayForImportState(int status, float progress);
    void updateBackgroundDisplay();
    void rewindButtonPressed();
    void forwardButtonPressed();
    void getInfoMenuSelected(const QVariant &sender);
    void upNextQueueButtonClicked(QWidget *sender);
    // The marks clipboard: copy and paste with the current song; an error of
    // either is shown (a paste that failed is not silently nothing).
    void makeCopyOfAudioMarksToClipboard();
    void pasteAudiomarks();
    void menuNeedsUpdate(QMenu *menu);
    QAction *makeCopyAudiomarksMenuItem() { return loadViewIfNeeded(), m_copyItem.data(); }
    QAction *pasteAudiomarksMenuItem() { return loadViewIfNeeded(), m_pasteItem.data(); }
    // Shows errors; tests put in their own.
    void setErrorPresenter(std::function<void(const pf::Error &)> presenter)
    {
        m_errorPresenter = std::move(presenter);
    }

    // The status line's text for a state, without its brackets; empty hides it.
    QString statusText(int status, float progress) const;
    // The artist and album line.
    static QString artistAlbumText(const QString &artist, const QString &album);

protected:
    void buildWidgets(QWidget *view) override;
    void loadView() override;

private:
    void showArtwork(const QImage &image);

    QPointer<PractyxMacButton> m_tunesButton, m_modeButtons[4], m_upNextButton, m_rewindButton, m_forwardButton;
    QPointer<QLabel> m_songTitleTextField, m_artistAlbumTextField, m_artworkView;
    QPointer<PractyxTextField> m_statusLabel;
    QPointer<QWidget> m_boxView;
    QPointer<QMenu> m_contextMenu;
    QPointer<QAction> m_copyItem, m_pasteItem;
    std::function<void(const pf::Error &)> m_errorPresenter;
    QPointer<QFrame> m_popover;
    QPointer<QListWidget> m_upNextList;
    std::shared_ptr<CVLKeyValueObserver> m_tempoChangeKvo;
    std::shared_ptr<pf::Object> m_appearanceObserver;
    ArtworkProvider m_artworkProvider;
    QImage m_shownArtwork;
};
