#pragma once
// The main window's child view controllers still in their least form: each
// owns its widget tree, made on first request, and shows what the window
// needs until the full views replace them. All of them live on the main thread.
#include "CVLKVOManager.h"
#include "Controllers.h"
// The toolbars and the tempo strip are the views' own controllers now.
#include "BasicLoopPanelViewController.h"
#include "DozUduzoAndMarksSideBarViewController.h"
#include "MacBottomToolbarViewController.h"
#include "MacLyricsViewController.h"
#include "MacPractyxModeViewController.h"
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

// The library browser as the mode view's song list.
class SongListModeChild : public MacModeChild {
public:
    explicit SongListModeChild(std::shared_ptr<DozUduzoOutlineViewController> browser) : m_browser(std::move(browser))
    {
    }
    QWidget *modeView() override;
    void refresh() override;
    void encodeRestorableState(QVariantMap &state) override;
    void restoreState(const QVariantMap &state) override;
    [[nodiscard]] const std::shared_ptr<DozUduzoOutlineViewController> &browser() const { return m_browser; }

private:
    std::shared_ptr<DozUduzoOutlineViewController> m_browser;
};
