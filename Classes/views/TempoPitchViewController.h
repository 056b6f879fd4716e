#pragma once
// The mixing strip of the main window: the tempo and pitch wheels, knobs for
// the music's and the input's gain and pan, the Fusebox button that switches
// the live input on and off, and the menus behind them (tempo and pitch
// presets, devices, input latency, equalizer presets). It holds no values:
// every control is bound to the playback controller or its default set, so
// the controls follow the current song and its Segue state. Main thread only.
#include "MacAudioBaseViewController.h"

#include "PanGainKnobSliders.h"
#include "PractyxMacButton.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class CVLKeyValueObserver;
class CVLMacScrollSliderViewController;
class EnabledBoolToControlTextColor;
class GainKnobSlider;
class PanKnobSlider;
class PractyxMacButton;
class QAbstractButton;
class QMenu;

class TempoPitchViewController : public MacAudioBaseViewController {
public:
    explicit TempoPitchViewController(Playback playback);
    ~TempoPitchViewController() override;

    std::shared_ptr<CVLMacScrollSliderViewController> tempoSliderViewController();
    std::shared_ptr<CVLMacScrollSliderViewController> pitchSliderViewController();
    PractyxMacButton *fuseboxButton() { return loadViewIfNeeded(), m_fuseboxButton.data(); }
    GainKnobSlider *musicGainKnobSlider() { return loadViewIfNeeded(), m_musicGain.data(); }
    PanKnobSlider *musicPanKnobSlider() { return loadViewIfNeeded(), m_musicPan.data(); }
    GainKnobSlider *inputGainKnobSlider() { return loadViewIfNeeded(), m_inputGain.data(); }
    PanKnobSlider *inputPanKnobSlider() { return loadViewIfNeeded(), m_inputPan.data(); }
    QMenu *tempoMenu() { return loadViewIfNeeded(), m_tempoMenu.data(); }
    QMenu *pitchMenu() { return loadViewIfNeeded(), m_pitchMenu.data(); }
    QMenu *inputDeviceMenu() { return loadViewIfNeeded(), m_inputDeviceMenu.data(); }
    QMenu *outputDeviceMenu() { return loadViewIfNeeded(), m_outputDeviceMenu.data(); }
    QMenu *inputLatencyMenu() { return loadViewIfNeeded(), m_inputLatencyMenu.data(); }
    QMenu *eqMusicPresetsMenu() { return loadViewIfNeeded(), m_eqMusicPresetsMenu.data(); }
    QMenu *eqInputPresetsMenu() { return loadViewIfNeeded(), m_eqInputPresetsMenu.data(); }
    std::shared_ptr<EnabledBoolToControlTextColor> segueTextColorTransformer() const { return m_segueText; }

    // Tempo presets in percent change (25 % speed is -75), pitch presets in semitones.
    void setTempoPreset(float change);
    void setPitchPreset(float semitones);
    void setTempoMenuSelected(const QVariant &sender);
    void setPitchMenuSelected(const QVariant &sender);
    void fuseboxButtonPressed();
    void updateFuseboxButton(int mode);
    void menuNeedsUpdate(QMenu *menu);

protected:
    void buildWidgets(QWidget *view) override;
    void loadView() override;

private:
    using BindFunction = std::function<bool(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                                            const QVariantMap &options)>;
    using UnbindFunction = std::function<bool(const QString &binding)>;
    // Binds to `key` of the object the playback controller holds under
    // `holderKey`, bound again whenever the controller holds another one.
    void bindThroughHolder(BindFunction bind, UnbindFunction unbind, const QString &binding, const QString &holderKey,
                           const QString &key, const QVariantMap &options = {});
    void setupWheel(CVLMacScrollSliderViewController &wheel, bool tempo);
    void bindKnobs();

    std::shared_ptr<CVLMacScrollSliderViewController> m_tempoWheel, m_pitchWheel;
    std::shared_ptr<EnabledBoolToControlTextColor> m_segueText, m_segueHandle, m_segueBezel;
    std::vector<std::shared_ptr<CVLKeyValueObserver>> m_holderKvos;
    QPointer<QWidget> m_tempoContainer, m_pitchContainer;
    QPointer<PractyxMacButton> m_fuseboxButton;
    QPointer<GainKnobSlider> m_musicGain, m_inputGain;
    QPointer<PanKnobSlider> m_musicPan, m_inputPan;
    QPointer<QMenu> m_tempoMenu, m_pitchMenu, m_inputDeviceMenu, m_outputDeviceMenu, m_inputLatencyMenu,
        m_eqMusicPresetsMenu, m_eqInputPresetsMenu, m_mixMenu;
};
