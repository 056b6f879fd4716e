#pragma once
// The strip below the equalizer graph: the add and delete buttons and the
// values of the selected band — frequency, bandwidth with its units and up to
// two more parameters (gain, resonance) — each as a field and a stepper bound
// to the selected control's values. Groups the band does not have are hidden.
// Main thread only.
#include "Assert.h"
#include "CVLMacEqualizerControl.h"
#include "CVLMacStepper.h"
#include "Controllers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <memory>

class CVLKVOManager;
class CVLMacEqualizerNumberFormatter;
class CVLEqualizerControlManagerDelegate;
class EqualizerController;
class ObjectController;

class MacEqualizerControlViewController : public pf::ui::ViewController {
public:
    MacEqualizerControlViewController();
    ~MacEqualizerControlViewController() override;

    std::shared_ptr<EqualizerController> equalizerController() const { return m_equalizerController.lock(); }
    void setEqualizerController(const std::shared_ptr<EqualizerController> &controller)
    {
        m_equalizerController = controller;
    }
    CVLEqualizerControlManagerDelegate *controlManagerDelegate() const { return m_controlManagerDelegate; }
    void setControlManagerDelegate(CVLEqualizerControlManagerDelegate *delegate)
    {
        m_controlManagerDelegate = delegate;
    }

    // The selected band's control, or none; the same one again changes nothing.
    CVLMacEqualizerControl *control() const { return m_control; }
    void setControl(CVLMacEqualizerControl *control);
    void layoutFilterValuesAnimated(bool animated);

    void filterAddButtonPressed();
    void filterDelButtonPressed();

    // ---- the widgets (tests, the gallery and the pane's key-view order) ----
    QPushButton *addFilterButton() const { return m_addFilterButton; }
    QPushButton *delFilterButton() const { return m_delFilterButton; }
    QWidget *valuesContainerView() const { return m_valuesContainerView; }
    QWidget *frequencyContainerView() const { return m_groups[0].container; }
    QWidget *bandwidthContainerView() const { return m_groups[1].container; }
    QWidget *filter2ContainerView() const { return m_groups[2].container; }
    QWidget *filter3ContainerView() const { return m_groups[3].container; }
    QLineEdit *frequencyValueTextField() const { return m_groups[0].field; }
    QLineEdit *bandwidthValueTextField() const { return m_groups[1].field; }
    QLineEdit *filterValue2TextField() const { return m_groups[2].field; }
    QLineEdit *filterValue3TextField() const { return m_groups[3].field; }
    QLabel *filterLabel2TextField() const { return m_groups[2].label; }
    QLabel *filterLabel3TextField() const { return m_groups[3].label; }
    CVLMacStepper *frequencyStepper() const { return m_groups[0].stepper; }
    CVLMacStepper *bandwidthStepper() const { return m_groups[1].stepper; }
    CVLMacStepper *filterValue2Stepper() const { return m_groups[2].stepper; }
    CVLMacStepper *filterValue3Stepper() const { return m_groups[3].stepper; }
    QComboBox *bandwidthPopUpButton() const { return m_bandwidthPopUpButton; }
    // The formatter of group 0 frequency, 1 bandwidth, 2 and 3 the others.
    CVLMacEqualizerNumberFormatter &formatter(int group) const
    {
        PF_ASSERT(group >= 0 && group < 4, "a value group is 0 to 3");
        return *m_groups[group].formatter;
    }
    ObjectController &filterObjectController() const { return *m_filterObjectController; }

protected:
    void loadView() override;

private:
    struct Group {
        QPointer<QWidget> container;
        QPointer<QLabel> label;
        QPointer<QLineEdit> field;
        QPointer<CVLMacStepper> stepper;
        std::shared_ptr<CVLMacEqualizerNumberFormatter> formatter;
    };
    QWidget *buildGroup(int group, const QString &valueKey, const QString &stepKey, QWidget *extra);
    void bindGroups();
    void observeControl();
    void refreshField(int group);

    std::weak_ptr<EqualizerController> m_equalizerController;
    CVLEqualizerControlManagerDelegate *m_controlManagerDelegate = nullptr;
    QPointer<CVLMacEqualizerControl> m_control;
    std::shared_ptr<CVLKVOManager> m_kvoManager;
    std::shared_ptr<ObjectController> m_filterObjectController;
    Group m_groups[4];
    QPointer<QWidget> m_valuesContainerView;
    QPointer<QPushButton> m_addFilterButton, m_delFilterButton;
    QPointer<QComboBox> m_bandwidthPopUpButton;
};
