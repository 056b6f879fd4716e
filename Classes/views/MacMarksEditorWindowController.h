#pragma once
// The separate marks editor window: a marks switcher with Previous, Next and
// OK whose editors show label, short label and note. Made once per host and
// kept; showing it again reuses its switcher. Stepping to another mark
// changes the window's selection with it. Main thread only.
#include "Controllers.h"
#include "MacMarksSwitcherViewController.h"

#include <QPointer>

#include <memory>

class AudioPlaybackController;
class CVLAudioMarkProxy;

class MacMarksEditorWindowController : public pf::ui::WindowController, public MacMarksSwitcherProtocol {
public:
    // The shared playback controller.
    MacMarksEditorWindowController();
    explicit MacMarksEditorWindowController(std::shared_ptr<AudioPlaybackController> playback);
    ~MacMarksEditorWindowController() override;

    // The switcher's selection once it exists, else the proxy kept (weakly:
    // the playback controller owns the rows).
    std::shared_ptr<CVLAudioMarkProxy> selectedAudioMarkProxy();
    void setSelectedAudioMarkProxy(const std::shared_ptr<CVLAudioMarkProxy> &proxy);

    // Made with the window.
    std::shared_ptr<MacMarksSwitcherViewController> marksSwitcherViewController() const { return m_switcher; }
    QWidget *editorContainerView() const { return m_container; }

    void close() override;

protected:
    void loadWindow() override;
    void windowDidLoad() override;

private:
    std::shared_ptr<AudioPlaybackController> m_playback;
    bool m_sharedPlayback = true;
    std::weak_ptr<CVLAudioMarkProxy> m_proxy;
    std::shared_ptr<MacMarksSwitcherViewController> m_switcher;
    QPointer<QWidget> m_container;
};
