#pragma once
// The music-library sync button: its image tells whether automatic sync is
// on, off or paused, and follows every change of the manager's switch.
#include "Object.h"
#include "PractyxMacButton.h"

#include <QImage>

class CVLITunesManager;

class ITunesSyncButton : public PractyxMacButton {
public:
    static const QString kRefreshImageName;
    static const QString kRefreshDisabledImageName;
    static const QString kRefreshDelayedImageName;

    // Follows the shared manager, or the given one (tests).
    explicit ITunesSyncButton(QWidget *parent = nullptr);
    ITunesSyncButton(CVLITunesManager &manager, QWidget *parent = nullptr);
    ~ITunesSyncButton() override;

    void autoSyncStateChanged();
    // A paused sync shows as paused whether the switch is on or off.
    [[nodiscard]] static QString imageNameForState(bool syncOff, bool delayActive);
    [[nodiscard]] static QImage imageForState(bool syncOff, bool delayActive);
    // The name of the image shown now.
    [[nodiscard]] const QString &imageName() const { return m_imageName; }

private:
    CVLITunesManager &m_manager;
    QString m_imageName;
    pf::ObjectRef m_registration;
};
