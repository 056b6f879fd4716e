#pragma once
// The stereo-separation mode of the main window's centre: the scope with the
// selection window and a 31 × 31 grid of cells lit by the energy the effect
// measures per frequency band and stereo position, the power, Solo and Mute
// buttons, the isolation slider, three presets and the pan texts of the
// window's edges.
//
// Every edit writes the current song's stored parameters, reads the value
// back and hands it to the live effect and the scope, so the stored song is
// the one source: a song change simply reads it again. Without a current song
// the panel leaves the effect alone, draws the scope bypassed and disables its
// controls. The cells refresh every 60 ms from the effect's newest scope
// frame (the panel is the scope's one reader). Main thread only.
#include "CVLMacToolbarView.h"
#include "CVLNSButton.h"
#include "MacStereoScope.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <array>
#include <memory>

class CVLPlaybackParams;
class MacStereoSeparationProvider;
class PXStereoSeparation;

class MacStereoSeparationViewController : public QObject, public MacStereoScopeDelegate {
    Q_OBJECT
public:
    struct Preset {
        float attenuation, panCenter, panWidth, lowFreq, highFreq;
        bool mute;
    };
    // "Remove Vocals", "Solo Vocals", "Solo Bass".
    static const std::array<Preset, 3> kPresets;
    enum class MouseEvent { None, Down, Up, Dragging };
    static constexpr int kRefreshMilliseconds = 60;
    // The least distance of the pan edges and the least ratio of the
    // frequency edges that dragging an edge keeps.
    static constexpr double kLeastPanWidth = 0.15;
    static constexpr double kLeastFrequencyRatio = 3.0;

    // Without a provider, the installed one.
    explicit MacStereoSeparationViewController(std::shared_ptr<MacStereoSeparationProvider> provider = {});
    ~MacStereoSeparationViewController() override;

    // Made on first use, with the observations and the cell refresh.
    QWidget *view();
    [[nodiscard]] bool isViewLoaded() const { return m_view != nullptr; }

    // ---- parts ----
    MacStereoScope *scopeView() const { return m_scope; }
    QWidget *infoView() const { return m_infoView; }
    QLabel *panLeftLabel() const { return m_panLeftLabel; }
    QLabel *panRightLabel() const { return m_panRightLabel; }
    CVLNSButton *powerButton() const { return m_powerButton; }
    CVLNSButton *soloButton() const { return m_soloButton; }
    CVLNSButton *muteButton() const { return m_muteButton; }
    QSlider *attenuationSlider() const { return m_attenuationSlider; }
    // 0 "Remove Vocals", 1 "Solo Vocals", 2 "Solo Bass".
    QPushButton *presetButton(int index) const;
    [[nodiscard]] double presetButtonAlpha(int index) const;
    CVLMacToolbarView *controlView() const { return m_controlView; }

    // Told by the mode view (or by the view being shown and hidden).
    void viewDidGetSelected(bool selected);
    [[nodiscard]] bool isViewInFront() const { return m_isViewInFront; }

    // ---- values: each writes the stored value and updates from it ----
    void setAttenuation(float value);
    void setPanCenter(float value);
    void setPanWidth(float value);
    void setLowFreq(float value);
    void setHighFreq(float value);
    void setMute(bool value);
    void setBypass(bool value);
    void setAttenuation(float attenuation, float panCenter, float panWidth, float lowFreq, float highFreq, bool mute);
    // 0–2 the presets, then on; any other index only switches the effect on.
    void loadPreset(int index);

    void updateAll();
    void updateAttenuation();
    void updatePanCenter();
    void updatePanWidth();
    void updateLowFreq();
    void updateHighFreq();
    void updateMute();
    void updateBypass();
    void updatePanLabels();
    void updateSoloMutePowerButtons();

    // ---- controls ----
    void attenuationSliderDidMove();
    void soloButtonTapped();
    void muteButtonTapped();
    void powerButtonTapped();
    void presetButtonTapped(int index);
    void updatePresetButtonUI(int index);
    void clearPresetButtonUI();

    // ---- the scope's delegate ----
    void handleMouseDown(QPointF point) override;
    void handleMouseUp(QPointF point) override;
    void handleMouseDragged(QPointF deltas) override;
    void handleTapAtPoint(QPointF point);
    [[nodiscard]] MouseEvent lastMouseEventType() const { return m_lastMouseEvent; }
    [[nodiscard]] int draggedHandle() const { return m_draggedHandle; }

    // ---- cells ----
    // One refresh: the effect's newest scope frame into the cells' colours.
    void updateLEDs();
    void clearLEDs();
    void audioIsNowPlaying();
    void audioIsNowNotPlaying();
    [[nodiscard]] static float hueForFreqBin(int band);
    [[nodiscard]] float maxValue() const { return m_maxValue; }
    [[nodiscard]] float brightness() const { return m_brightness; }
    [[nodiscard]] bool isAnimating() const { return m_refresh.isActive(); }

signals:
    // After the stored bypass was set through the panel.
    void stereoSeparationBypassedChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadView();
    void buildControls();
    void setupStaticPanLabels();
    void setupKvos();
    void animateLEDs();
    void viewDidGetToFront();
    void viewDidGetToBack();
    void layoutPanLabels();
    void tintButtons();
    void applyDrag(QPointF deltas);
    // Writes both frequency edges in the order the stored set's own rule
    // (low never above high) lets through whole.
    void setFrequencies(double low, double high);
    [[nodiscard]] std::shared_ptr<CVLPlaybackParams> params() const;
    [[nodiscard]] std::shared_ptr<PXStereoSeparation> effect() const;

    std::shared_ptr<MacStereoSeparationProvider> m_provider;
    std::shared_ptr<void> m_observation;
    QPointer<QWidget> m_view;
    QPointer<MacStereoScope> m_scope;
    QPointer<QWidget> m_infoView;
    QPointer<QLabel> m_panLeftLabel, m_panRightLabel;
    QPointer<QLabel> m_staticPanLeftLabel, m_staticPanCenterLabel, m_staticPanRightLabel;
    QPointer<CVLMacToolbarView> m_controlView;
    QPointer<CVLNSButton> m_powerButton, m_soloButton, m_muteButton;
    std::array<QPointer<QPushButton>, 3> m_presetButtons;
    QPointer<QSlider> m_attenuationSlider;
    QTimer m_refresh;
    bool m_isViewInFront = false;
    bool m_isAudioPlaying = false;
    MouseEvent m_lastMouseEvent = MouseEvent::None;
    int m_draggedHandle = 0;
    float m_maxValue = 0.0f;
    float m_brightness = 1.0f;
    QColor m_tintPlain, m_tintAccent;
    qreal m_tintRatio = 0;
    // The pan edges the labels show, as fractions of the width.
    double m_labelLeft = 0, m_labelRight = 0;
};
