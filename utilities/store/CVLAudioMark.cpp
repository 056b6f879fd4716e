#include "CVLAudioMark.h"

#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "CVLStoredValues.h"

QVariant CVLAudioMark::time() const
{
    return CVLStoredValues::number(*this, QStringLiteral("time"));
}

pf::Status CVLAudioMark::setTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("time"), CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::loopTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTime"));
}

pf::Status CVLAudioMark::setLoopTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTime"), CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::audioMarkType() const
{
    return CVLStoredValues::number(*this, QStringLiteral("audioMarkType"));
}

pf::Status CVLAudioMark::setAudioMarkType(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("audioMarkType"), CVLStoredValues::boxed(value));
}

QString CVLAudioMark::label() const
{
    return CVLStoredValues::string(*this, QStringLiteral("label"));
}

pf::Status CVLAudioMark::setLabel(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("label"), CVLStoredValues::boxed(value));
}

QString CVLAudioMark::shortLabel() const
{
    return CVLStoredValues::string(*this, QStringLiteral("shortLabel"));
}

pf::Status CVLAudioMark::setShortLabel(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("shortLabel"), CVLStoredValues::boxed(value));
}

QString CVLAudioMark::colorName() const
{
    return CVLStoredValues::string(*this, QStringLiteral("colorName"));
}

pf::Status CVLAudioMark::setColorName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("colorName"), CVLStoredValues::boxed(value));
}

QString CVLAudioMark::textNote() const
{
    return CVLStoredValues::string(*this, QStringLiteral("textNote"));
}

pf::Status CVLAudioMark::setTextNote(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("textNote"), CVLStoredValues::boxed(value));
}

QString CVLAudioMark::audioNoteURL() const
{
    return CVLStoredValues::string(*this, QStringLiteral("audioNoteURL"));
}

pf::Status CVLAudioMark::setAudioNoteURL(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("audioNoteURL"), CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::sortedIndex() const
{
    return CVLStoredValues::number(*this, QStringLiteral("sortedIndex"));
}

pf::Status CVLAudioMark::setSortedIndex(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("sortedIndex"), CVLStoredValues::boxed(value));
}

QString CVLAudioMark::uuid() const
{
    return CVLStoredValues::string(*this, QStringLiteral("uuid"));
}

pf::Status CVLAudioMark::setUuid(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("uuid"), CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::delayTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("delayTime"));
}

pf::Status CVLAudioMark::setDelayTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("delayTime"), CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::loopRepeatCount() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopRepeatCount"));
}

pf::Status CVLAudioMark::setLoopRepeatCount(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopRepeatCount"), CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::changeFlags() const
{
    return CVLStoredValues::number(*this, QStringLiteral("changeFlags"));
}

pf::Status CVLAudioMark::setChangeFlags(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("changeFlags"), CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::changeIncremental() const
{
    return CVLStoredValues::number(*this, QStringLiteral("changeIncremental"));
}

pf::Status CVLAudioMark::setChangeIncremental(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("changeIncremental"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::changePeriod() const
{
    return CVLStoredValues::number(*this, QStringLiteral("changePeriod"));
}

pf::Status CVLAudioMark::setChangePeriod(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("changePeriod"), CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::changeFlagTempo() const
{
    return CVLStoredValues::number(*this, QStringLiteral("changeFlagTempo"));
}

pf::Status CVLAudioMark::setChangeFlagTempo(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("changeFlagTempo"), CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::changeFlagPitch() const
{
    return CVLStoredValues::number(*this, QStringLiteral("changeFlagPitch"));
}

pf::Status CVLAudioMark::setChangeFlagPitch(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("changeFlagPitch"), CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::changeFlagFilePan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("changeFlagFilePan"));
}

pf::Status CVLAudioMark::setChangeFlagFilePan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("changeFlagFilePan"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::changeFlagFileGain() const
{
    return CVLStoredValues::number(*this, QStringLiteral("changeFlagFileGain"));
}

pf::Status CVLAudioMark::setChangeFlagFileGain(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("changeFlagFileGain"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::changeFlagLinePan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("changeFlagLinePan"));
}

pf::Status CVLAudioMark::setChangeFlagLinePan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("changeFlagLinePan"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::changeFlagLineGain() const
{
    return CVLStoredValues::number(*this, QStringLiteral("changeFlagLineGain"));
}

pf::Status CVLAudioMark::setChangeFlagLineGain(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("changeFlagLineGain"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::changeIncrementalTempo() const
{
    return CVLStoredValues::number(*this, QStringLiteral("changeIncrementalTempo"));
}

pf::Status CVLAudioMark::setChangeIncrementalTempo(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("changeIncrementalTempo"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::changeIncrementalPitch() const
{
    return CVLStoredValues::number(*this, QStringLiteral("changeIncrementalPitch"));
}

pf::Status CVLAudioMark::setChangeIncrementalPitch(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("changeIncrementalPitch"),
                                     CVLStoredValues::boxed(value));
}

QString CVLAudioMark::audioMarkLabel() const
{
    return CVLStoredValues::string(*this, QStringLiteral("audioMarkLabel"));
}

pf::Status CVLAudioMark::setAudioMarkLabel(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("audioMarkLabel"), CVLStoredValues::boxed(value));
}

QString CVLAudioMark::audioMarkShortLabel() const
{
    return CVLStoredValues::string(*this, QStringLiteral("audioMarkShortLabel"));
}

pf::Status CVLAudioMark::setAudioMarkShortLabel(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("audioMarkShortLabel"),
                                     CVLStoredValues::boxed(value));
}

QString CVLAudioMark::audioMarkLongLabel() const
{
    return CVLStoredValues::string(*this, QStringLiteral("audioMarkLongLabel"));
}

pf::Status CVLAudioMark::setAudioMarkLongLabel(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("audioMarkLongLabel"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::userTouchingAsNumber() const
{
    return CVLStoredValues::number(*this, QStringLiteral("userTouchingAsNumber"));
}

pf::Status CVLAudioMark::setUserTouchingAsNumber(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("userTouchingAsNumber"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::uiKVOs() const
{
    return CVLStoredValues::number(*this, QStringLiteral("uiKVOs"));
}

pf::Status CVLAudioMark::setUiKVOs(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("uiKVOs"), CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::segueKVOs() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueKVOs"));
}

pf::Status CVLAudioMark::setSegueKVOs(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueKVOs"), CVLStoredValues::boxed(value));
}

QVariant CVLAudioMark::engineKVOs() const
{
    return CVLStoredValues::number(*this, QStringLiteral("engineKVOs"));
}

pf::Status CVLAudioMark::setEngineKVOs(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("engineKVOs"), CVLStoredValues::boxed(value));
}

std::shared_ptr<CVLMediaItemLocalData> CVLAudioMark::mediaItemLocalData() const
{
    return CVLStoredValues::related<CVLMediaItemLocalData>(*this, QStringLiteral("mediaItemLocalData"));
}

pf::Status CVLAudioMark::setMediaItemLocalData(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return setObjectForKey(QStringLiteral("mediaItemLocalData"), value);
}

std::shared_ptr<CVLMediaItemLocalData> CVLAudioMark::mildLoopA() const
{
    return CVLStoredValues::related<CVLMediaItemLocalData>(*this, QStringLiteral("mildLoopA"));
}

pf::Status CVLAudioMark::setMildLoopA(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return setObjectForKey(QStringLiteral("mildLoopA"), value);
}

std::shared_ptr<CVLMediaItemLocalData> CVLAudioMark::mildLoopB() const
{
    return CVLStoredValues::related<CVLMediaItemLocalData>(*this, QStringLiteral("mildLoopB"));
}

pf::Status CVLAudioMark::setMildLoopB(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return setObjectForKey(QStringLiteral("mildLoopB"), value);
}

std::shared_ptr<CVLAudioMark> CVLAudioMark::nextAudioMark() const
{
    return CVLStoredValues::related<CVLAudioMark>(*this, QStringLiteral("nextAudioMark"));
}

pf::Status CVLAudioMark::setNextAudioMark(const std::shared_ptr<CVLAudioMark> &value)
{
    return setObjectForKey(QStringLiteral("nextAudioMark"), value);
}

std::shared_ptr<CVLAudioMark> CVLAudioMark::previousAudioMark() const
{
    return CVLStoredValues::related<CVLAudioMark>(*this, QStringLiteral("previousAudioMark"));
}

pf::Status CVLAudioMark::setPreviousAudioMark(const std::shared_ptr<CVLAudioMark> &value)
{
    return setObjectForKey(QStringLiteral("previousAudioMark"), value);
}

std::shared_ptr<CVLPlaybackParams> CVLAudioMark::changePlaybackParams() const
{
    return CVLStoredValues::related<CVLPlaybackParams>(*this, QStringLiteral("changePlaybackParams"));
}

pf::Status CVLAudioMark::setChangePlaybackParams(const std::shared_ptr<CVLPlaybackParams> &value)
{
    return setObjectForKey(QStringLiteral("changePlaybackParams"), value);
}
