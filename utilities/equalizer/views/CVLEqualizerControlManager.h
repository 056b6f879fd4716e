#pragma once
// Keeps one band control per band of one equalizer, in band order, on the
// pane's graph: follows the controller's list notifications (from any
// thread; the work always runs on the main queue), keeps the single selected
// control, forwards the controls' position questions to the graph helper,
// relays their requests and chooses where a band added without a frequency
// goes.
#include "CVLEqualizerControlHelper.h"
#include "CVLEqualizerControlProtocol.h"
#include "CVLEqualizerGraphHelper.h"
#include "Object.h"

#include <QList>
#include <QRect>

#include <functional>
#include <memory>

class CVLEqualizerFilter;
class EqualizerController;

// What the manager asks of the pane.
class CVLEqualizerControlManagerDelegate : public CVLEqualizerGraphDelegate {
public:
    virtual void equalizerListDidChange() = 0;
    // A new control for the band, or none; the pane owns it.
    virtual CVLEqualizerControlProtocol *
    equalizerControlWithFilter(const std::shared_ptr<CVLEqualizerFilter> &band) = 0;
    virtual void equalizerControlSetup(CVLEqualizerControlProtocol *) {}
    virtual void equalizerControlCleanup(CVLEqualizerControlProtocol *) {}
    virtual void equalizerControlAddToView(CVLEqualizerControlProtocol *control, bool animated) = 0;
    // Must call the completion once the control is gone.
    virtual void equalizerControlRemoveFromSuperview(CVLEqualizerControlProtocol *control, bool animated,
                                                     std::function<void()> completion) = 0;
    virtual void equalizerControlBringToFront(CVLEqualizerControlProtocol *) {}
    virtual void equalizerControlWasSelected(CVLEqualizerControlProtocol *) {}
    virtual void equalizerControlsModeChangedAnimated(bool) {}
    virtual void equalizerControlDelete(CVLEqualizerControlProtocol *control) = 0;
    virtual void equalizerControlAddWithType(int type, double hz, double gain) = 0;
    // The value strip's add button, its frame in `view`: offer the band types there.
    virtual void equalizerControlAddFromRect(const QRect & /*rect*/, QWidget * /*view*/) {}
    virtual CVLEqualizerGraphHelper *equalizerGraphHelper() = 0;
};

class CVLEqualizerControlManager : public pf::Object,
                                   public CVLEqualizerControlDataSource,
                                   public CVLEqualizerControlDelegate {
public:
    // Use create(): queued work holds the manager weakly.
    CVLEqualizerControlManager();
    ~CVLEqualizerControlManager() override;
    static std::shared_ptr<CVLEqualizerControlManager> create();

    CVLEqualizerControlManagerDelegate *delegate() const { return m_delegate; }
    void setDelegate(CVLEqualizerControlManagerDelegate *delegate) { m_delegate = delegate; }
    std::shared_ptr<EqualizerController> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<EqualizerController> &controller);

    void controlsWillAppear();
    void equalizerControlsCleanupAnimated(bool animated);
    void setEqualizerControlsMode(int mode, bool animated = false);
    int equalizerControlsMode() const override { return m_mode; }
    const QList<CVLEqualizerControlProtocol *> &equalizerControls() const { return m_controls; }
    CVLEqualizerControlProtocol *selectedControl() const { return m_selected; }
    void setSelectedControl(CVLEqualizerControlProtocol *control);
    void selectControlNext(bool forward);
    CVLEqualizerControlProtocol *equalizerControlForFilter(const CVLEqualizerFilter *band) const;
    bool selectControlDuringAddRemove() const { return m_selectDuringAddRemove; }

    void equalizerControlSetup(CVLEqualizerControlProtocol *control);
    void equalizerControlCleanup(CVLEqualizerControlProtocol *control);
    void equalizerControlsBasicAdd(CVLEqualizerControlProtocol *control, qsizetype index, bool animated);
    void equalizerDidAddFilter(const std::shared_ptr<CVLEqualizerFilter> &band, qsizetype index);
    void equalizerWillRemoveFilter(const std::shared_ptr<CVLEqualizerFilter> &band, qsizetype index);
    void equalizerDidMoveFilter(const std::shared_ptr<CVLEqualizerFilter> &band, qsizetype index);

    // Written by the graph view.
    double cursorPositionFrequency() const { return m_cursorFrequency; }
    double cursorPositionGain() const { return m_cursorGain; }
    void setCursorPosition(double hz, double gain)
    {
        m_cursorFrequency = hz;
        m_cursorGain = gain;
    }

    // ---- CVLEqualizerControlDataSource ----
    double equalizerPointForFrequency(double hz) const override;
    double equalizerFrequencyForPoint(double x) const override;
    double equalizerPointForGain(double gain) const override;
    double equalizerGainForPoint(double y) const override;
    double equalizerLengthForResonance(double resonance) const override;
    double equalizerResonanceForLength(double length) const override;

    // ---- CVLEqualizerControlDelegate ----
    void equalizerControlSelectAction(CVLEqualizerControlProtocol *control, bool selected) override;
    void equalizerControlDelete(CVLEqualizerControlProtocol *control) override;
    void equalizerControlAddWithType(int type, double hz, double gain) override;

private:
    void observe(const std::shared_ptr<EqualizerController> &controller);
    void stopObserving();
    void onMain(std::function<void(CVLEqualizerControlManager &)> work);
    CVLEqualizerGraphHelper *graph() const { return m_delegate ? m_delegate->equalizerGraphHelper() : nullptr; }

    CVLEqualizerControlManagerDelegate *m_delegate = nullptr;
    std::weak_ptr<EqualizerController> m_dataSource;
    const EqualizerController *m_observed = nullptr;
    QList<pf::ObjectRef> m_tokens;
    QList<CVLEqualizerControlProtocol *> m_controls;
    CVLEqualizerControlProtocol *m_selected = nullptr;
    bool m_selectDuringAddRemove = true;
    int m_mode = 0;
    double m_cursorFrequency = 0, m_cursorGain = 0;
};
