#pragma once
// The loop section of the bottom strip: set loop start A and end B at the
// playhead, clear the loop, loop on or off (the button also carries the
// loop-type menu), add or delete a loop mark, the loop trainer on or off and
// the loop delay's steps, with menu items for the trainer's settings and the
// delay's preferences. It keeps no loop state: each button forwards to the
// playback controller or the main window's controller and mirrors one of the
// playback controller's properties. Main thread only.
#include "MacAudioBaseViewController.h"

#include "PractyxMacButton.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

class CVLKeyValueObserver;
class PractyxMacButton;
class QAction;
class QMenu;

class BasicLoopPanelViewController : public MacAudioBaseViewController {
public:
    explicit BasicLoopPanelViewController(Playback playback);
    ~BasicLoopPanelViewController() override;

    PractyxMacButton *loopAButton() { return loadViewIfNeeded(), m_loopAButton.data(); }
    PractyxMacButton *loopBButton() { return loadViewIfNeeded(), m_loopBButton.data(); }
    PractyxMacButton *loopXButton() { return loadViewIfNeeded(), m_loopXButton.data(); }
    PractyxMacButton *loopTypeButton() { return loadViewIfNeeded(), m_loopTypeButton.data(); }
    PractyxMacButton *loopAddMarkButton() { return loadViewIfNeeded(), m_loopAddMarkButton.data(); }
    PractyxMacButton *intervalTrainerButton() { return loadViewIfNeeded(), m_intervalTrainerButton.data(); }
    PractyxMacButton *loopDelayButton() { return loadViewIfNeeded(), m_loopDelayButton.data(); }
    QMenu *loopButtonMenu() { return loadViewIfNeeded(), m_loopButtonMenu.data(); }
    QAction *intervalTrainerMenuItem() { return loadViewIfNeeded(), m_intervalTrainerMenuItem.data(); }
    QAction *loopDelayPrefsMenuItem() { return loadViewIfNeeded(), m_loopDelayPrefsMenuItem.data(); }

    void loopAButtonPressed(const QVariant &sender);
    void loopBButtonPressed(const QVariant &sender);
    void loopXButtonPressed(const QVariant &sender);
    void loopTypeButtonPressed();
    void loopTypeMenuItemSelected(int tag);
    void loopAddMarkButtonPressed(const QVariant &sender);
    void intervalTrainerButtonPressed();
    void intervalTrainerMenuItemSelected(const QVariant &sender);
    void loopDelayButtonPressed();
    void loopDelayPrefsMenuItemSelected(const QVariant &sender);
    // Before the loop-type menu opens: the check moves to the current type.
    void menuNeedsUpdate(QMenu *menu);

    void updateLoopEnabledState();
    void updateLoopType();
    void updateLoopDelayButton();
    void updateLoopTrainerButton();
    void updateLoopMarkButton();

protected:
    void buildWidgets(QWidget *view) override;
    void loadView() override;
    void registerNotificationsForWeakSelf(pf::NotificationCenter &center) override;
    void deregisterNotificationsForParentSelf(pf::NotificationCenter &center) override;

private:
    QPointer<PractyxMacButton> m_loopAButton, m_loopBButton, m_loopXButton, m_loopTypeButton, m_loopAddMarkButton,
        m_intervalTrainerButton, m_loopDelayButton;
    QPointer<QMenu> m_loopButtonMenu, m_trainerMenu, m_delayMenu;
    QPointer<QAction> m_intervalTrainerMenuItem, m_loopDelayPrefsMenuItem;
    std::shared_ptr<CVLKeyValueObserver> m_stateKvo;
};
