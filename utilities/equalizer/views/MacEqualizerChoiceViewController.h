#pragma once
// The equalizer mode of the main window: the music and the input equalizer
// panes, one shown at a time and switched by two buttons; which one shows is
// kept with the window's restorable state. An open presets window follows
// the pane shown. Main thread only.
#include "Controllers.h"

#include <QPointer>
#include <QPushButton>
#include <QVariantMap>

#include <memory>

class MacEqualizerViewController;

class MacEqualizerChoiceViewController : public pf::ui::ViewController {
public:
    static inline const QString kShowMusicEQKey = QStringLiteral("showMusicEQ");
    static constexpr double kTransitionDuration = 0.2;

    MacEqualizerChoiceViewController();
    ~MacEqualizerChoiceViewController() override;

    bool showMusicEQ() const { return m_showMusicEQ; }
    void setShowMusicEQ(bool show, bool animated = true);
    void musicButtonPressed() { setShowMusicEQ(true); }
    void inputButtonPressed() { setShowMusicEQ(false); }

    // The panes, made on first use with the provider's equalizers.
    MacEqualizerViewController &mediaEqVC();
    MacEqualizerViewController &inputEqVC();
    MacEqualizerViewController *currentEqVC() const { return m_currentEqVC; }
    void setCurrentEqVC(MacEqualizerViewController &pane, bool animated = true);

    QPushButton *musicButton() const { return m_musicButton; }
    QPushButton *inputButton() const { return m_inputButton; }
    QWidget *containerView() const { return m_containerView; }
    bool didRestoreStateFromCoder() const { return m_didRestoreStateFromCoder; }
    bool didSetShowMusicEQ() const { return m_didSetShowMusicEQ; }

    // ---- restoration ----
    // Writes the choice once it was decided.
    void encodeRestorableState(QVariantMap &state) const;
    // A stored value that is not a boolean counts as absent: the music equalizer.
    void restoreState(const QVariantMap &state);

protected:
    void loadView() override;

private:
    std::shared_ptr<MacEqualizerViewController> makePane(const QString &title, bool music);
    void setupButtons();

    bool m_showMusicEQ = true;
    bool m_didRestoreStateFromCoder = false;
    bool m_didSetShowMusicEQ = false;
    std::shared_ptr<MacEqualizerViewController> m_mediaEqVC, m_inputEqVC;
    MacEqualizerViewController *m_currentEqVC = nullptr;
    QPointer<QPushButton> m_musicButton, m_inputButton;
    QPointer<QWidget> m_containerView;
};
