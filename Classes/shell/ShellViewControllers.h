#pragma once
// The main window's child view controllers still in their least form: each
// owns its widget tree, made on first request, and shows what the window
// needs until the full views replace them. All of them live on the main thread.
#include "CVLKVOManager.h"
#include "Controllers.h"
// The toolbars and the tempo strip are the views' own controllers now.
#include "BasicLoopPanelViewController.h"
#include "MacBottomToolbarViewController.h"
#include "MacScrubberWaveformViewController.h"
#include "MacTopToolbarViewController.h"
#include "MacZoomedWaveformViewController.h"
#include "TempoPitchViewController.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class AudioPlaybackController;
class CVLMediaController;
class DozUduzoOutlineViewController;
class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

// The base: the view is built by buildView() on first request.
class ShellViewController : public pf::ui::ViewController {
public:
    ~ShellViewController() override;

protected:
    virtual QWidget *buildView() = 0;
    void loadView() final;
    std::shared_ptr<CVLKVOManager> m_kvo = std::make_shared<CVLKVOManager>();
};

// The least lyrics view: the current song's lyrics, read-only, paged by the menu.
class MacLyricsViewController : public ShellViewController {
public:
    explicit MacLyricsViewController(std::shared_ptr<AudioPlaybackController> playback);
    void scrollLyricsOnePageUp(bool up);

protected:
    QWidget *buildView() override;

private:
    std::shared_ptr<AudioPlaybackController> m_playback;
    QPointer<QPlainTextEdit> m_text;
};

class MacPractyxModeViewController : public ShellViewController {
public:
    using LibraryGetter = std::function<std::shared_ptr<CVLMediaController>()>;
    explicit MacPractyxModeViewController(std::shared_ptr<AudioPlaybackController> playback,
                                          LibraryGetter library = {});
    // The song list's page: the library browser, made on first use.
    std::shared_ptr<DozUduzoOutlineViewController> libraryBrowser();
    std::shared_ptr<MacLyricsViewController> lyricsViewController();
    // The waveform mode's page, made on first use.
    std::shared_ptr<MacZoomedWaveformViewController> zoomedWaveformViewController();
    // Shows the song list or the mode's area.
    void showMode(int appMode, bool showTunesList);
    // The page shown: 0 the song list, else the mode's page.
    int shownPage() const;
    QLabel *songListPlaceholder();
    void encodeRestorableState(QVariantMap &state) const;
    void restoreState(const QVariantMap &state);

protected:
    QWidget *buildView() override;

private:
    std::shared_ptr<AudioPlaybackController> m_playback;
    LibraryGetter m_library;
    std::shared_ptr<DozUduzoOutlineViewController> m_browser;
    std::shared_ptr<MacLyricsViewController> m_lyrics;
    std::shared_ptr<MacZoomedWaveformViewController> m_zoomed;
    QPointer<QStackedWidget> m_stack;
    QPointer<QLabel> m_placeholder;
};

// The side bar with the marks list and the up-next queue; shows nothing yet,
// so it needs no width.
class DozUduzoAndMarksSideBarViewController : public ShellViewController {
public:
    bool marksVisible() const { return m_marksVisible; }
    bool upNextVisible() const { return m_upNextVisible; }
    void setMarksVisible(bool visible, bool animated);
    void setUpNextVisible(bool visible, bool animated);
    double requiredWidth() const { return 0; }

protected:
    QWidget *buildView() override;

private:
    bool m_marksVisible = false;
    bool m_upNextVisible = false;
};
