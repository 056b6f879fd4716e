#include "CVLMediaItemSettingsSummary.h"

#include "AudioPlaybackController.h"
#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"

CVLMediaItemSettingsSummary::CVLMediaItemSettingsSummary() = default;
CVLMediaItemSettingsSummary::~CVLMediaItemSettingsSummary() = default;

const pf::KeyTable &CVLMediaItemSettingsSummary::classKeyTable()
{
    using C = CVLMediaItemSettingsSummary;
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("playbackController", &C::playbackController, &C::setPlaybackController)
                                          .add("configData", &C::configData, &C::setConfigData)
                                          .add("mild", &C::mild, &C::setMild)
                                          .add("inputSettingsSummary", &C::inputSettingsSummary);
    return table;
}

void CVLMediaItemSettingsSummary::setPlaybackController(const std::shared_ptr<AudioPlaybackController> &controller)
{
    willChangeValueForKey(u"playbackController");
    m_controller = controller;
    didChangeValueForKey(u"playbackController");
}

void CVLMediaItemSettingsSummary::setConfigData(const std::shared_ptr<CVLConfigData> &config)
{
    willChangeValueForKey(u"configData");
    m_config = config;
    didChangeValueForKey(u"configData");
}

void CVLMediaItemSettingsSummary::setMild(const std::shared_ptr<CVLMediaItemLocalData> &mild)
{
    changeValue(u"mild", m_mild, mild);
}
