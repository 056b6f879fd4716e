#pragma once
// The strip at the bottom of the main window: the transport panel (play or
// pause, jump back and forward, previous and next song, and a menu with
// delayed play, fade and two preference panes), the mark panel (previous
// mark, add or delete a mark, next mark) and the loop panel. Each panel is
// its own controller; every button forwards to the playback controller or to
// the main window's controller and mirrors a property of the playback
// controller. Main thread only.
#include "MacAudioBaseViewController.h"

#include "PractyxMacButton.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <memory>

class BasicLoopPanelViewController;
class CVLKeyValueObserver;
class PractyxMacButton;
class QAbstractButton;
class QMenu;

// Remembers the keyboard modifiers of the last click or key press on a
// button, so its action can tell an Alt-click from a plain one.
class ButtonClickModifiers : public QObject {
public:
    explicit ButtonClickModifiers(QAbstractButton *button);
    Qt::KeyboardModifiers modifiers() const { return m_modifiers; }
    bool altHeld() const { return m_modifiers & Qt::AltModifier; }
    static bool altHeldOn(const QAbstractButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Qt::KeyboardModifiers m_modifiers;
};

class TunesNavigationViewController : public MacAudioBaseViewController {
public:
    explicit TunesNavigationViewController(Playback playback);
    ~TunesNavigationViewController() override;

    PractyxMacButton *playButton() { return outlet(m_playButton); }
    PractyxMacButton *replayButton() { return outlet(m_replayButton); }
    PractyxMacButton *forwardButton() { return outlet(m_forwardButton); }
    PractyxMacButton *rewindButton() { return outlet(m_rewindButton); }
    PractyxMacButton *nextSongButton() { return outlet(m_nextSongButton); }
    QMenu *playMenu() { return outlet(m_playMenu); }

    void playButtonPressed(const QVariant &sender);
    void previousButtonPressed();
    void nextButtonPressed();
    void rewindButtonPressed();
    void forwardButtonPressed();
    void delayedPlayMenuItemSelected();
    void fadeInOrOutMenuItemSelected();
    void playbackPreferencesMenuItemSelected(const QVariant &sender);
    void durationsPreferencesMenuItemSelected(const QVariant &sender);

    void updatePlaybackButtons();
    void updateButtonsForTranscribeMode();
    // The whole seconds Alt-click on Play waits: the configuration's delay
    // rounded down (5 s when unset).
    double delayForDelayedPlay() const;

protected:
    void buildWidgets(QWidget *view) override;
    void loadView() override;

private:
    template <class T> T *outlet(const QPointer<T> &p)
    {
        loadViewIfNeeded();
        return p.data();
    }
    QPointer<PractyxMacButton> m_playButton, m_replayButton, m_forwardButton, m_rewindButton, m_nextSongButton;
    QPointer<QMenu> m_playMenu;
    std::shared_ptr<CVLKeyValueObserver> m_repeatPlaybackStartPointKvo, m_playButtonStateKvo;
};

class MarkNavigationPanelViewController : public MacAudioBaseViewController {
public:
    explicit MarkNavigationPanelViewController(Playback playback);
    ~MarkNavigationPanelViewController() override;

    PractyxMacButton *prevMarkButton() { return loadViewIfNeeded(), m_prevMarkButton.data(); }
    PractyxMacButton *addMarkButton() { return loadViewIfNeeded(), m_addMarkButton.data(); }
    PractyxMacButton *nextMarkButton() { return loadViewIfNeeded(), m_nextMarkButton.data(); }

    void addMarkButtonPressed(const QVariant &sender);
    void prevMarkButtonPressed();
    void nextMarkButtonPressed();
    void updateMarkButton();

protected:
    void buildWidgets(QWidget *view) override;
    void loadView() override;

private:
    QPointer<PractyxMacButton> m_prevMarkButton, m_addMarkButton, m_nextMarkButton;
    std::shared_ptr<CVLKeyValueObserver> m_canDeleteMarkKvo;
};

class MacBottomToolbarViewController : public MacAudioBaseViewController {
public:
    explicit MacBottomToolbarViewController(Playback playback);

    std::shared_ptr<TunesNavigationViewController> tunesNavigationViewController();
    std::shared_ptr<MarkNavigationPanelViewController> markNavigationPanelViewController();
    std::shared_ptr<BasicLoopPanelViewController> basicLoopPanelViewController();
    // The transport panel's play button.
    QAbstractButton *playButton();

    QWidget *markNavigationPanelContainerView() { return loadViewIfNeeded(), m_markContainer.data(); }
    QWidget *basicLoopPanelContainerView() { return loadViewIfNeeded(), m_loopContainer.data(); }
    QWidget *tunesNavigationContainerView() { return loadViewIfNeeded(), m_tunesContainer.data(); }

protected:
    void buildWidgets(QWidget *view) override;

private:
    std::shared_ptr<TunesNavigationViewController> m_tunes;
    std::shared_ptr<MarkNavigationPanelViewController> m_marks;
    std::shared_ptr<BasicLoopPanelViewController> m_loop;
    QPointer<QWidget> m_markContainer, m_loopContainer, m_tunesContainer;
};
