#pragma once
// One mark of a song.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class CVLMediaItemLocalData;
class CVLPlaybackParams;

class CVLAudioMark : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLAudioMark");

    QVariant time() const;
    pf::Status setTime(const QVariant &value);
    QVariant loopTime() const;
    pf::Status setLoopTime(const QVariant &value);
    QVariant audioMarkType() const;
    pf::Status setAudioMarkType(const QVariant &value);
    QString label() const;
    pf::Status setLabel(const QString &value);
    QString shortLabel() const;
    pf::Status setShortLabel(const QString &value);
    QString colorName() const;
    pf::Status setColorName(const QString &value);
    QString textNote() const;
    pf::Status setTextNote(const QString &value);
    QString audioNoteURL() const;
    pf::Status setAudioNoteURL(const QString &value);
    QVariant sortedIndex() const;
    pf::Status setSortedIndex(const QVariant &value);
    QString uuid() const;
    pf::Status setUuid(const QString &value);
    QVariant delayTime() const;
    pf::Status setDelayTime(const QVariant &value);
    QVariant loopRepeatCount() const;
    pf::Status setLoopRepeatCount(const QVariant &value);
    QVariant changeFlags() const;
    pf::Status setChangeFlags(const QVariant &value);
    QVariant changeIncremental() const;
    pf::Status setChangeIncremental(const QVariant &value);
    QVariant changePeriod() const;
    pf::Status setChangePeriod(const QVariant &value);
    QVariant changeFlagTempo() const; // kept in memory only
    pf::Status setChangeFlagTempo(const QVariant &value);
    QVariant changeFlagPitch() const; // kept in memory only
    pf::Status setChangeFlagPitch(const QVariant &value);
    QVariant changeFlagFilePan() const; // kept in memory only
    pf::Status setChangeFlagFilePan(const QVariant &value);
    QVariant changeFlagFileGain() const; // kept in memory only
    pf::Status setChangeFlagFileGain(const QVariant &value);
    QVariant changeFlagLinePan() const; // kept in memory only
    pf::Status setChangeFlagLinePan(const QVariant &value);
    QVariant changeFlagLineGain() const; // kept in memory only
    pf::Status setChangeFlagLineGain(const QVariant &value);
    QVariant changeIncrementalTempo() const; // kept in memory only
    pf::Status setChangeIncrementalTempo(const QVariant &value);
    QVariant changeIncrementalPitch() const; // kept in memory only
    pf::Status setChangeIncrementalPitch(const QVariant &value);
    QString audioMarkLabel() const; // kept in memory only
    pf::Status setAudioMarkLabel(const QString &value);
    QString audioMarkShortLabel() const; // kept in memory only
    pf::Status setAudioMarkShortLabel(const QString &value);
    QString audioMarkLongLabel() const; // kept in memory only
    pf::Status setAudioMarkLongLabel(const QString &value);
    QVariant userTouchingAsNumber() const; // kept in memory only
    pf::Status setUserTouchingAsNumber(const QVariant &value);
    QVariant uiKVOs() const; // kept in memory only
    pf::Status setUiKVOs(const QVariant &value);
    QVariant segueKVOs() const; // kept in memory only
    pf::Status setSegueKVOs(const QVariant &value);
    QVariant engineKVOs() const; // kept in memory only
    pf::Status setEngineKVOs(const QVariant &value);

    std::shared_ptr<CVLMediaItemLocalData> mediaItemLocalData() const;
    pf::Status setMediaItemLocalData(const std::shared_ptr<CVLMediaItemLocalData> &value);
    std::shared_ptr<CVLMediaItemLocalData> mildLoopA() const;
    pf::Status setMildLoopA(const std::shared_ptr<CVLMediaItemLocalData> &value);
    std::shared_ptr<CVLMediaItemLocalData> mildLoopB() const;
    pf::Status setMildLoopB(const std::shared_ptr<CVLMediaItemLocalData> &value);
    std::shared_ptr<CVLAudioMark> nextAudioMark() const;
    pf::Status setNextAudioMark(const std::shared_ptr<CVLAudioMark> &value);
    std::shared_ptr<CVLAudioMark> previousAudioMark() const;
    pf::Status setPreviousAudioMark(const std::shared_ptr<CVLAudioMark> &value);
    std::shared_ptr<CVLPlaybackParams> changePlaybackParams() const;
    pf::Status setChangePlaybackParams(const std::shared_ptr<CVLPlaybackParams> &value);
};

using CVLAudioMarkRef = std::shared_ptr<CVLAudioMark>;
