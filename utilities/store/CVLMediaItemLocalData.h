#pragma once
// One song of the library.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil. They go through
// key-value coding, whose table routes the attributes with rules to the
// record's categories (CVLMediaItemLocalData_Enhancements, _Loop, _Import,
// _Files), so every writer runs the same rules.
#include "CVLIMILD.h"
#include "CVLManagedObject.h"
#include "CVLMediaItemLocalData_Keys.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class CVLAudioMark;
class CVLConfigData;
class CVLEqualizerData;
class CVLMediaPlaylist;
class CVLModelEffectList;
class CVLModelPractyxPreset;
class CVLPlaybackParams;

class CVLMediaItemLocalData : public CVLManagedObject, public CVLIMILD {
public:
    static inline const QString kEntityName = QStringLiteral("CVLMediaItemLocalData");

    [[nodiscard]] const pf::KeyTable &keyTable() const override;
    [[nodiscard]] bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    [[nodiscard]] QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
    void awakeFromFetch() override;
    void prepareForDeletion() override;

    // The bridge's view of the song: its typed import status.
    [[nodiscard]] QVariant importStatus() const override;

    // The number of marks, derived: kept in memory and recounted on every load.
    [[nodiscard]] QVariant audioMarkCount() const;
    void setAudioMarkCount(const QVariant &value);
    [[nodiscard]] quint64 primitiveAudioMarkCount() const { return m_audioMarkCount; }
    void setPrimitiveAudioMarkCount(quint64 count) { m_audioMarkCount = count; }

    CVL_STORED_KEYS(CVLMediaItemLocalData_ATTRIBUTES, CVLMediaItemLocalData_RELATIONSHIPS)

    pf::Status setConfigData(const std::shared_ptr<CVLConfigData> &value);
    pf::Status addAudioMarkObject(const std::shared_ptr<CVLAudioMark> &value);
    pf::Status removeAudioMarkObject(const std::shared_ptr<CVLAudioMark> &value);

private:
    quint64 m_audioMarkCount = 0;
};

using CVLMediaItemLocalDataRef = std::shared_ptr<CVLMediaItemLocalData>;
