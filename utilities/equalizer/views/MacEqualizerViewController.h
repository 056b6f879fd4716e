#pragma once
// The equalizer pane: one equalizer's graph with a control per band, its
// title, the bypass button, the preset controls, the strip with the selected
// band's values and the popover that offers the band types when a band is
// added. It stays bound to the controller it was given; a new song reaches it
// through the controller's band-list notifications. Main thread only (the
// bypass notification, which may come from another thread, is moved to the
// main queue).
#include "CVLEqualizerControlManager.h"
#include "CVLMacEqualizerGraph.h"
#include "CVLMacUIView.h"
#include "Controllers.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRect>

#include <memory>

class CVLKVOManager;
class CVLMacEqualizerControl;
class EqualizerController;
class MacEqualizerAddFilterViewController;
class MacEqualizerControlViewController;
class MacEqualizerPresetsChooserViewController;

class MacEqualizerViewController : public pf::ui::ViewController, public CVLEqualizerControlManagerDelegate {
    PF_KEY_TABLE
public:
    static inline const QString kBypassUsageEvent = QStringLiteral("CVLEqualizerRootVC.bypassButtonPressed");

    MacEqualizerViewController();
    ~MacEqualizerViewController() override;
    static std::shared_ptr<MacEqualizerViewController> create();

    const std::shared_ptr<EqualizerController> &equalizerController() const { return m_equalizerController; }
    // The same controller again changes nothing; set before the view loads,
    // the view's loading completes the binding.
    void setEqualizerController(const std::shared_ptr<EqualizerController> &controller);
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    void setupUI();
    void setupEqBypassedButton();
    void updateControlName(CVLMacEqualizerControl *control);
    QString controlName() const { return m_controlName; }
    QString eqBypassedButtonTitle() const { return m_eqBypassedButtonTitle; }

    // ---- actions ----
    void bypassButtonPressed();
    void presetsButtonPressed() { showPresets(); }
    void presetSaveButtonPressed();
    void presetAddButtonPressed() { addPreset(); }
    void showPresets();
    [[nodiscard]] bool updatePresetWithCurrentFiltersPrecheck(bool precheck);
    void addPreset();
    void equalizerFilterAdd(int type);
    void presentAddFilterPopoverFromRect(const QRect &rect, QWidget *view);
    bool addFilterPopoverShown() const;
    void closeAddFilterPopover();

    // ---- the widgets ----
    CVLEqualizerControlManager &controlManager() const { return *m_controlManager; }
    CVLMacEqualizerGraph *equalizerGraph() const { return m_equalizerGraph; }
    CVLEqualizerGraphHelper *equalizerGraphHelper() override;
    MacEqualizerControlViewController &eqControlViewController() const { return *m_eqControlViewController; }
    MacEqualizerAddFilterViewController &popoverViewController() const { return *m_popoverViewController; }
    QWidget *addFilterPopover() const { return m_addFilterPopover; }
    QPushButton *eqBypassedButton() const { return m_eqBypassedButton; }
    QPushButton *presetsButton() const { return m_presetsButton; }
    QPushButton *presetSaveButton() const { return m_presetSaveButton; }
    QPushButton *addPresetButton() const { return m_addPresetButton; }
    QLabel *eqGraphTitleLabel() const { return m_eqGraphTitleLabel; }
    QLabel *presetTextField() const { return m_presetTextField; }
    QLabel *controlNameLabel() const { return m_controlNameLabel; }
    double addFilterFrequency() const { return m_addFilterFrequency; }
    double addFilterGain() const { return m_addFilterGain; }
    MacEqualizerPresetsChooserViewController &presetsChooserViewController();

    // ---- CVLEqualizerControlManagerDelegate ----
    void equalizerGraphSetNeedsDisplay() override;
    void equalizerGraphDoubleTapAtPoint(QPointF point) override;
    void equalizerListDidChange() override;
    CVLEqualizerControlProtocol *equalizerControlWithFilter(const std::shared_ptr<CVLEqualizerFilter> &band) override;
    void equalizerControlSetup(CVLEqualizerControlProtocol *control) override;
    void equalizerControlAddToView(CVLEqualizerControlProtocol *control, bool animated) override;
    void equalizerControlRemoveFromSuperview(CVLEqualizerControlProtocol *control, bool animated,
                                             std::function<void()> completion) override;
    void equalizerControlBringToFront(CVLEqualizerControlProtocol *control) override;
    void equalizerControlWasSelected(CVLEqualizerControlProtocol *control) override;
    void equalizerControlDelete(CVLEqualizerControlProtocol *control) override;
    void equalizerControlAddWithType(int type, double hz, double gain) override;
    void equalizerControlAddFromRect(const QRect &rect, QWidget *view) override;

    // The graph's subviews put in order and the keyboard's path through the pane.
    void setupEqualizerControlsViewOrder();
    void equalizerBypassChangeNotification();

protected:
    void loadView() override;

private:
    void doSetEqualizerController(const std::shared_ptr<EqualizerController> &controller);
    QWidget *buildHeader(QWidget *parent);
    void buildPopover();
    void setControlName(const QString &name);
    void updatePresetControls();
    // The manager lets go of the band controls (the view is going, or the pane).
    void releaseControls();

    std::shared_ptr<EqualizerController> m_equalizerController;
    std::shared_ptr<CVLKVOManager> m_kvoManager;
    std::shared_ptr<CVLEqualizerControlManager> m_controlManager;
    std::shared_ptr<MacEqualizerControlViewController> m_eqControlViewController;
    std::shared_ptr<MacEqualizerAddFilterViewController> m_popoverViewController;
    pf::ObjectRef m_bypassObservation;
    QString m_title, m_eqBypassedButtonTitle, m_controlName;
    double m_addFilterFrequency = -1, m_addFilterGain = 0;
    bool m_tearingDown = false;
    QPointer<CVLMacGradientView> m_eqBackgroundGradientView;
    QPointer<CVLMacEqualizerGraph> m_equalizerGraph;
    QPointer<QLabel> m_eqGraphTitleLabel, m_presetTextField, m_presetNameLabel, m_controlNameLabel;
    QPointer<QPushButton> m_eqBypassedButton, m_presetsButton, m_presetSaveButton, m_addPresetButton;
    QPointer<QWidget> m_eqControlContainerView;
    QPointer<QWidget> m_addFilterPopover;
};
