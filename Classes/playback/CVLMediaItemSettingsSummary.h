#pragma once
// A summary of the current song's settings for the main window. The playback
// controller owns it and hands it each new current song; it refers back to
// the controller and the configuration without owning them. The summary
// texts are composed by the main window's settings views; until then they
// are empty.
#include "Object.h"

#include <QString>
#include <memory>

class AudioPlaybackController;
class CVLConfigData;
class CVLMediaItemLocalData;

class CVLMediaItemSettingsSummary : public pf::Object {
    PF_KEY_TABLE
public:
    CVLMediaItemSettingsSummary();
    ~CVLMediaItemSettingsSummary() override;

    [[nodiscard]] std::shared_ptr<AudioPlaybackController> playbackController() const { return m_controller.lock(); }
    void setPlaybackController(const std::shared_ptr<AudioPlaybackController> &controller);
    [[nodiscard]] std::shared_ptr<CVLConfigData> configData() const { return m_config.lock(); }
    void setConfigData(const std::shared_ptr<CVLConfigData> &config);

    [[nodiscard]] std::shared_ptr<CVLMediaItemLocalData> mild() const { return m_mild; }
    void setMild(const std::shared_ptr<CVLMediaItemLocalData> &mild);
    [[nodiscard]] QString inputSettingsSummary() const { return m_inputSettingsSummary; }

private:
    std::weak_ptr<AudioPlaybackController> m_controller;
    std::weak_ptr<CVLConfigData> m_config;
    std::shared_ptr<CVLMediaItemLocalData> m_mild;
    QString m_inputSettingsSummary;
};
