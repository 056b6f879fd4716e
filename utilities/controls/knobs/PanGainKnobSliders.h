#pragma once

// The mix knobs. The pan knob sets a balance or pan position (-1 left … 0
// centre … 1 right) and, while effects are shown, offers the pan modes in its
// context menu; the gain knob sets a gain in decibels over 21 ticks with 0 dB
// at the top of its arc. Both carry a menu of presets and an item that opens
// a small sheet for typing a value into the playback controller's key path.
// Presets and modes are written back through the bindings' cvlPerformBlock.
// Main thread only.

#include "CVLMacTaskProgressWindowController.h"
#include "PractyxKnobSlider.h"

#include "Controllers.h"
#include "Object.h"

#include <QList>

#include <functional>
#include <memory>

class CVLFormatter;
class QAction;
class QLineEdit;
class QMenu;
class QSlider;

// Where the knobs find the playback controller (its "panModes", and the key
// paths the sheets edit) and the formatters of the sheets' fields. Without an
// installed provider the controller is the one the playback-parameter
// formatters use, and the fields get the pan and gain formatters; tests may
// install their own. An empty function restores the default.
namespace PanGainKnobServices {
void setPlaybackControllerProvider(std::function<pf::ObjectRef()> provider);
pf::ObjectRef playbackController();
void setFormatterFactories(std::function<std::shared_ptr<CVLFormatter>()> pan,
                           std::function<std::shared_ptr<CVLFormatter>()> gain);
std::shared_ptr<CVLFormatter> panFormatter();
std::shared_ptr<CVLFormatter> gainFormatter();
} // namespace PanGainKnobServices

// The sheet of one field: the formatter's text of the controller's value at
// the key path, with Done and Cancel. The entry is written when it is
// finished (Return, Done); an entry the formatter refuses shows its message
// and writes nothing; Cancel gives back the value the sheet was opened on.
class SetParamWindowController : public MacAudioBaseWindowController {
public:
    // `name` is the interface file's name, which the window carries as its object name.
    SetParamWindowController(const QString &name, const QString &label, std::shared_ptr<CVLFormatter> formatter);
    // Binds the field to the key path on the playback controller.
    void setKeyPath(const QString &keyPath);
    [[nodiscard]] QString keyPath() const { return m_keyPath; }
    [[nodiscard]] QLineEdit *field() const { return m_field; }
    // Keeps the sheet up while the formatter refuses the entry.
    void doneButtonPressed() override;
    void cancelButtonPressed() override;

protected:
    // Binds the sheet's own controls beside the field; the field is bound already.
    virtual void bindKeyPath(const pf::ObjectRef &controller, const QString &keyPath);
    // Something on the sheet may have written the value: Cancel writes it back.
    void noteEdited() { m_edited = true; }

private:
    QString m_keyPath;
    QLineEdit *m_field = nullptr;
    pf::WeakObjectRef m_controller;
    QVariant m_valueAtStart;
    bool m_edited = false;
};

// The pan sheet also has a slider on the same value, so field and slider follow each other.
class SetPanWindowController : public SetParamWindowController {
public:
    SetPanWindowController();
    void setPanKeyPath(const QString &keyPath) { setKeyPath(keyPath); }
    [[nodiscard]] QSlider *slider() const { return m_slider; }

protected:
    void bindKeyPath(const pf::ObjectRef &controller, const QString &keyPath) override;

private:
    QSlider *m_slider = nullptr;
};

class SetGainWindowController : public SetParamWindowController {
public:
    SetGainWindowController();
    void setGainKeyPath(const QString &keyPath) { setKeyPath(keyPath); }
};

class PanKnobSlider : public PractyxKnobSlider {
    Q_OBJECT
public:
    enum PanMode { Balance = 0, BalanceMono = 1, Pan = 2 };
    explicit PanKnobSlider(QWidget *parent = nullptr);
    ~PanKnobSlider() override;

    [[nodiscard]] int panMode() const { return m_panMode; }
    void setPanMode(int mode);
    // Writes the mode back through the "panMode" binding, else sets it here.
    void doSetPanMode(int mode);
    [[nodiscard]] bool showEffects() const { return m_showEffects; }
    void setShowEffects(bool show);
    [[nodiscard]] QString panKeyPath() const { return m_panKeyPath; }
    void setPanKeyPath(const QString &keyPath) { m_panKeyPath = keyPath; }
    [[nodiscard]] pf::ObjectRef playbackController() const { return m_playbackController; }

    [[nodiscard]] QAction *effectsSeparator() const { return m_effectsSeparator; }
    [[nodiscard]] const QList<QAction *> &panModeMenuItems() const { return m_panModeItems; }
    void setPanModeMenuStates();
    // A nil "panMode" is 0, a nil "showEffects" off.
    void setNilValueForKey(const QString &key);

    void centerMenuItemSelected() { doSetValue(0); }
    void leftMenuItemSelected() { doSetValue(-1.0); }
    void rightMenuItemSelected() { doSetValue(1.0); }
    // A tag outside 0 … 2 selects mode 0.
    void panModeMenuItemSelected(QAction *item);
    // Runs the sheet; answers its modal response.
    int setPanMenuItemSelected();
    // The sheet while it runs (for tests and the presenter).
    [[nodiscard]] SetPanWindowController *runningSheet() const { return m_sheet.get(); }

    [[nodiscard]] const std::shared_ptr<CVLBindingManager> &panBindingManager() const { return m_panBindingManager; }

signals:
    void panModeChanged(int mode);
    void showEffectsChanged(bool show);

private:
    void setupPanKnobSlider();

    int m_panMode = Balance;
    bool m_showEffects = false;
    QString m_panKeyPath;
    pf::ObjectRef m_playbackController;
    QMenu *m_panMenu = nullptr;
    QAction *m_effectsSeparator = nullptr;
    QList<QAction *> m_panModeItems;
    std::shared_ptr<CVLBindingManager> m_panBindingManager;
    std::shared_ptr<SetPanWindowController> m_sheet;
};

class GainKnobSlider : public PractyxKnobSlider {
    Q_OBJECT
public:
    static constexpr double kGapArcSize = 2.356194490192345;
    explicit GainKnobSlider(QWidget *parent = nullptr);
    ~GainKnobSlider() override;

    void setMinValue(double value) override;
    void setMaxValue(double value) override;
    // Turns the arc so that 0 dB lies at its top.
    void setupRotation();
    [[nodiscard]] QString gainKeyPath() const { return m_gainKeyPath; }
    void setGainKeyPath(const QString &keyPath) { m_gainKeyPath = keyPath; }

    // A menu item titled with the gain text of the value, the value as its data.
    QAction *gainValueMenuItemForValue(double value);
    void gainValueMenuItemSelected(QAction *item);
    int setGainMenuItemSelected();
    [[nodiscard]] SetGainWindowController *runningSheet() const { return m_sheet.get(); }

private:
    QString m_gainKeyPath;
    QMenu *m_gainMenu = nullptr;
    std::shared_ptr<SetGainWindowController> m_sheet;
};
