#include "CVLDataModel.h"

#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "CVLModelEffectParameter.h"
#include "CVLModelPractyxPreset.h"
#include "CVLPlaybackParams.h"

using namespace pf;

namespace {

// Every stored value is optional and starts as nil: the classes' typed
// readers give the value an absent attribute stands for.
AttributeDescription attribute(const QString &name, AttributeType type)
{
    return AttributeDescription(name, type, true, false);
}

// Values derived from stored ones, or held only while the program runs, or
// keys that exist only to be observed: never written to the file, so they
// also stay out of the stored dictionary form.
AttributeDescription transientAttribute(const QString &name, AttributeType type)
{
    return AttributeDescription(name, type, true, true);
}

} // namespace

namespace CVLDataModel {

// Delete rules: an object owned through a relationship (parameter sets,
// equalizers, bands, effect chains, marks, presets, child playlists, the
// configuration's roots and presets) goes with its owner; references between
// independent objects (songs in lists and playlists, loop marks, neighbouring
// marks, enabled effects) are only cleared.
std::shared_ptr<ManagedObjectModel> buildModel()
{
    auto model = std::make_shared<ManagedObjectModel>();
    {
        auto &entity = model->addEntity(CVLConfigData::kEntityName);
        entity.setFactory([] { return std::make_shared<CVLConfigData>(); });
        entity.addAttribute(attribute(QStringLiteral("audioQuality"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("delayedPlaybackEnabled"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("delayedPlaybackTime"), AttributeType::Double));
        entity.addAttribute(
            attribute(QStringLiteral("displayAudioMarksDuringPlayback"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("displayAudioMarkDisplayTime"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("displayAudioMarkLeadInTime"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("fadeInEnabled"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("fadeInTime"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("fadeOutEnabled"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("fadeOutTime"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("globalTempoPitch"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("globalPlaybackGainPan"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("globalPlaybackPanMode"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("globalGainPan"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("globalLinePanMode"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("globalPlaybackEQ"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("globalLineEQ"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("jumpBackwardSeconds"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("jumpForwardSeconds"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("loopDelaySeconds"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("lyricColorScheme"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("lyricFontSize"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("markSelectionMode"), AttributeType::Integer64));
        entity.addAttribute(
            attribute(QStringLiteral("marksMediaViewPersistentID"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("megabytesOfDataToCache"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("mixerOutputGain"), AttributeType::Float));
        entity.addAttribute(
            attribute(QStringLiteral("nextTrackAfterStopAtEndOfSong"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("playbackSelectedModalView"), AttributeType::Integer64));
        entity.addAttribute(
            attribute(QStringLiteral("repeatPlaybackStartPointAsNumber"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("restartPlaylistWhenReachEnd"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("saveLastPlayedPosition"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("sharingFileName"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("skinName"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("stopAtEndOfSong"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("tunesSortOrder"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("tunesSortOrderAscending"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("allowSleepDuringPlayback"), AttributeType::Integer64));
        entity.addAttribute(
            attribute(QStringLiteral("updatedDefaultsModelVersion5"), AttributeType::Boolean));
        entity.addAttribute(
            attribute(QStringLiteral("updatedDefaultsModelVersion6"), AttributeType::Boolean));
        entity.addAttribute(
            attribute(QStringLiteral("updatedDefaultsModelVersion8"), AttributeType::Boolean));
        entity.addAttribute(
            attribute(QStringLiteral("updatedDefaultsModelVersion9"), AttributeType::Boolean));
        entity.addAttribute(
            attribute(QStringLiteral("updatedDefaultsModelVersion10"), AttributeType::Boolean));
        entity.addAttribute(
            attribute(QStringLiteral("updatedDefaultsModelVersion11"), AttributeType::Boolean));
        entity.addAttribute(
            attribute(QStringLiteral("updatedDefaultsModelVersion12"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("didAddNewMarkLabelPresets"), AttributeType::Boolean));
        entity.addRelationship(
            RelationshipDescription(QStringLiteral("mediaItems"), CVLMediaItemLocalData::kEntityName,
                                    QStringLiteral("configData"), true, true, true, DeleteRule::Nullify));
        entity.addRelationship(
            RelationshipDescription(QStringLiteral("audioMarkLabels"), CVLAudioMarkLabel::kEntityName,
                                    QStringLiteral("configData"), true, true, true, DeleteRule::Cascade));
        entity.addRelationship(
            RelationshipDescription(QStringLiteral("equalizerPresets"), CVLEqualizerPreset::kEntityName,
                                    QStringLiteral("configData"), true, true, true, DeleteRule::Cascade));
        entity.addRelationship(RelationshipDescription(
            QStringLiteral("defaultPlaybackParams"), CVLPlaybackParams::kEntityName,
            QStringLiteral("configDataAsDefaults"), false, false, true, DeleteRule::Cascade));
        entity.addRelationship(RelationshipDescription(
            QStringLiteral("globalPlaybackParams"), CVLPlaybackParams::kEntityName,
            QStringLiteral("configDataAsGlobals"), false, false, true, DeleteRule::Cascade));
        entity.addRelationship(RelationshipDescription(
            QStringLiteral("globalPlaybackEQData"), CVLEqualizerData::kEntityName,
            QStringLiteral("cdForGlobalPlaybackEQ"), false, false, true, DeleteRule::Cascade));
        entity.addRelationship(RelationshipDescription(
            QStringLiteral("globalLineEQData"), CVLEqualizerData::kEntityName,
            QStringLiteral("cdForGlobalLineEQ"), false, false, true, DeleteRule::Cascade));
        entity.addRelationship(RelationshipDescription(QStringLiteral("tunes"), CVLMediaPlaylist::kEntityName,
                                                       QStringLiteral("configDataTunes"), false, false, true,
                                                       DeleteRule::Cascade));
        entity.addRelationship(RelationshipDescription(
            QStringLiteral("playlists"), CVLMediaPlaylist::kEntityName, QStringLiteral("configDataPlaylists"),
            false, false, true, DeleteRule::Cascade));
        entity.addRelationship(RelationshipDescription(
            QStringLiteral("iTunesLists"), CVLMediaPlaylist::kEntityName,
            QStringLiteral("configDataITunesLists"), false, false, true, DeleteRule::Cascade));
    }
    {
        auto &entity = model->addEntity(CVLMediaItemLocalData::kEntityName);
        entity.setFactory([] { return std::make_shared<CVLMediaItemLocalData>(); });
        entity.addAttribute(attribute(QStringLiteral("persistentID"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("mildType"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("assetURL"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("cachedAudioDataURL"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("cachedAudioDataFileSize"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("dateAdded"), AttributeType::Date));
        entity.addAttribute(attribute(QStringLiteral("lastAccessedDate"), AttributeType::Date));
        entity.addAttribute(attribute(QStringLiteral("lastAccessedDay"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("shareOriginalFileName"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("shavuDavedFileName"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("title"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("albumTitle"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("artist"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("albumArtistTitle"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("sectionIdentifier"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("albumTitleSectionId"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("artistSectionId"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("trackNumber"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("notes"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("lyrics"), AttributeType::String));
        entity.addAttribute(attribute(QStringLiteral("lyricsUserEdited"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("lyricsAttributedString"), AttributeType::Binary));
        entity.addAttribute(attribute(QStringLiteral("bpm"), AttributeType::Float));
        entity.addAttribute(attribute(QStringLiteral("beatStart"), AttributeType::Float));
        entity.addAttribute(attribute(QStringLiteral("keyIndex"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("importStatusNumber"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("importFailedReasonNumber"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("importProgress"), AttributeType::Float));
        entity.addAttribute(attribute(QStringLiteral("isCurrentItemAsNumber"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("playbackDuration"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("playbackStartTime"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("playbackEndTime"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("lastPlayedPosition"), AttributeType::Float));
        entity.addAttribute(attribute(QStringLiteral("loopEnabled"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("loopType"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("loopPositionA"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("loopPositionB"), AttributeType::Double));
        entity.addAttribute(attribute(QStringLiteral("loopDelayType"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("loopDelayEnabled"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("loopTrainerStartTempo"), AttributeType::Float));
        entity.addAttribute(attribute(QStringLiteral("loopTrainerEndTempo"), AttributeType::Float));
        entity.addAttribute(attribute(QStringLiteral("loopTrainerStartPitch"), AttributeType::Float));
        entity.addAttribute(attribute(QStringLiteral("loopTrainerEndPitch"), AttributeType::Float));
        entity.addAttribute(attribute(QStringLiteral("loopTrainerNumLoops"), AttributeType::Integer64));
        entity.addAttribute(
            attribute(QStringLiteral("loopTrainerRepeatStepAsNumber"), AttributeType::Integer64));
        entity.addAttribute(
            attribute(QStringLiteral("loopTrainerRepetitionsAsNumber"), AttributeType::Integer64));
        entity.addAttribute(
            attribute(QStringLiteral("loopTrainerTempoIncrementAsNumber"), AttributeType::Float));
        entity.addAttribute(attribute(QStringLiteral("loopTrainerPitchIncrement"), AttributeType::Float));
        entity.addAttribute(attribute(QStringLiteral("loopTrainerTempoEnabled"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("loopTrainerPitchEnabled"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("loopTrainerEndAction"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("segueEnabled"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("segueUserParamFlags"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("segueUserParamTempo"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("segueUserParamPitch"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("segueUserParamFilePan"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("segueUserParamFileGain"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("segueUserParamLinePan"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("segueUserParamLineGain"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("segueChangedParamFlags"), AttributeType::Integer64));
        entity.addAttribute(attribute(QStringLiteral("segueChangedParamTempo"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("segueChangedParamPitch"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("segueChangedParamFilePan"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("segueChangedParamFileGain"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("segueChangedParamLinePan"), AttributeType::Boolean));
        entity.addAttribute(attribute(QStringLiteral("segueChangedParamLineGain"), AttributeType::Boolean));
        entity.addAttribute(transientAttribute(QStringLiteral("uiKVOs"), AttributeType::Integer64));
        entity.addRelationship(
            RelationshipDescription(QStringLiteral("configData"), CVLConfigData::kEntityName,
                                    QStringLiteral("mediaItems"), false, false, true, DeleteRule::Nullify));
        entity.addRelationship(RelationshipDescription(QStringLiteral("audioMark"), CVLAudioMark::kEntityName,
                                                       QStringLiteral("mediaItemLocalData"), true, false,
                                                       true, DeleteRule::Cascade));
        entity.addRelationship(RelationshipDescription(QStringLiteral("loopAAudioMark"),
                                                       CVLAudioMark::kEntityName, QStringLiteral("mildLoopA"),
                                                       false, false, true, DeleteRule::Nullify));
        entity.addRelationship(RelationshipDescription(QStringLiteral("loopBAudioMark"),
                                                       CVLAudioMark::kEntityName, QStringLiteral("mildLoopB"),
                                                       false, false, true, DeleteRule::Nullify));
        entity.addRelationship(RelationshipDescription(
            QStringLiteral("playbackParams"), CVLPlaybackParams::kEntityName,
            QStringLiteral("mediaItemLocalData"), false, false, true, DeleteRule::Cascade));
        entity.addRelationship(
            RelationshipDescription(QStringLiteral("segueParams"), CVLPlaybackParams::kEntityName,
                                    QStringLiteral("segueMILD"), false, false, true, DeleteRule::Cascade));
        entity.addRelationship(RelationshipDescription(
            QStringLiteral("playbackEQ"), CVLEqualizerData::kEntityName, QStringLiteral("mildForPlaybackEQ"),
            false, false, true, DeleteRule::Cascade));
        entity.addRelationship(RelationshipDescription(
            QStringLiteral("lineEQ"), CVLEqualizerData::kEntityName, QStringLiteral("mildForLineEQ"), false,
            false, true, DeleteRule::Cascade));
        entity.addRelationship(
            RelationshipDescription(QStringLiteral("mediaEffects"), CVLModelEffectList::kEntityName,
                                    QStringLiteral("mildMedia"), false, false, true, DeleteRule::Cascade));
        entity.addRelationship(
            RelationshipDescription(QStringLiteral("inputEffects"), CVLModelEffectList::kEntityName,
                                    QStringLiteral("mildInput"), false, false, true, DeleteRule::Cascade));
        entity.addRelationship(
            RelationshipDescription(QStringLiteral("presets"), CVLModelPractyxPreset::kEntityName,
                                    QStringLiteral("mild"), true, false, true, DeleteRule::Cascade));
        entity.addRelationship(
            RelationshipDescription(QStringLiteral("playlists"), CVLMediaPlaylist::kEntityName,
                                    QStringLiteral("mediaItems"), true, false, true, DeleteRule::Nullify));
    }
    CVLPlaybackParams::describeEntity(*model);
    CVLAudioMark::describeEntity(*model);
    CVLAudioMarkLabel::describeEntity(*model);
    CVLMediaPlaylist::describeEntity(*model);
    CVLEqualizerData::describeEntity(*model);
    CVLEqualizerFilterData::describeEntity(*model);
    CVLEqualizerPreset::describeEntity(*model);
    CVLModelPractyxPreset::describeEntity(*model);
    CVLModelEffectList::describeEntity(*model);
    CVLModelEffect::describeEntity(*model);
    CVLModelEffectParameter::describeEntity(*model);
    return model;
}

std::shared_ptr<const ManagedObjectModel> model()
{
    static const std::shared_ptr<const ManagedObjectModel> shared = buildModel();
    return shared;
}

} // namespace CVLDataModel
