#pragma once
// The main window's child view controllers in their least form: each owns its
// widget tree, made on first request, and shows what the window needs until
// the full views replace them. All of them live on the main thread.
#include "CVLKVOManager.h"
#include "Controllers.h"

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

class MacTopToolbarViewController : public ShellViewController {
public:
    explicit MacTopToolbarViewController(std::shared_ptr<AudioPlaybackController> playback);
    // The button that shows the song list.
    QToolButton *tunesButton();
    QLabel *titleField();
    // The buttons that choose the main area's mode (0 waveform, 1 equalizer,
    // 2 stereo separation, 3 lyrics); null for any other.
    QToolButton *modeButton(int mode);

protected:
    QWidget *buildView() override;

private:
    std::shared_ptr<AudioPlaybackController> m_playback;
    QPointer<QToolButton> m_tunesButton;
    QPointer<QLabel> m_title;
    QPointer<QToolButton> m_modeButtons[4];
};

class BasicLoopPanelViewController : public ShellViewController {
public:
    explicit BasicLoopPanelViewController(std::shared_ptr<AudioPlaybackController> playback);
    void loopAButtonPressed(const QVariant &sender);
    void loopBButtonPressed(const QVariant &sender);
    void loopXButtonPressed(const QVariant &sender);

protected:
    QWidget *buildView() override;

private:
    std::shared_ptr<AudioPlaybackController> m_playback;
};

class MacBottomToolbarViewController : public ShellViewController {
public:
    explicit MacBottomToolbarViewController(std::shared_ptr<AudioPlaybackController> playback);
    std::shared_ptr<BasicLoopPanelViewController> basicLoopPanelViewController() const { return m_loopPanel; }
    QAbstractButton *playButton();

protected:
    QWidget *buildView() override;

private:
    void updatePlayButton();
    std::shared_ptr<AudioPlaybackController> m_playback;
    std::shared_ptr<BasicLoopPanelViewController> m_loopPanel;
    QPointer<QAbstractButton> m_playButton;
};

// The overview and tempo strips: empty until their own views come.
class MacScrubberWaveformViewController : public ShellViewController {
protected:
    QWidget *buildView() override;
};

class TempoPitchViewController : public ShellViewController {
protected:
    QWidget *buildView() override;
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
