#pragma once
// The stored keys of CVLMediaItemLocalData, each defined once: see CVLStoredKeys.h for the columns.
#include "CVLStoredKeys.h"

// X(key, Key, Type, Storage, Accessors)
#define CVLMediaItemLocalData_ATTRIBUTES(X)                                                                            \
    X(persistentID, PersistentID, Integer64, Stored, Plain)                                                            \
    X(mildType, MildType, Integer64, Stored, Plain)                                                                    \
    X(assetURL, AssetURL, String, Stored, Plain)                                                                       \
    X(cachedAudioDataURL, CachedAudioDataURL, String, Stored, Plain)                                                   \
    X(cachedAudioDataFileSize, CachedAudioDataFileSize, Integer64, Stored, Plain)                                      \
    X(dateAdded, DateAdded, Date, Stored, Plain)                                                                       \
    X(lastAccessedDate, LastAccessedDate, Date, Stored, Plain)                                                         \
    X(lastAccessedDay, LastAccessedDay, Integer64, Stored, Plain)                                                      \
    X(shareOriginalFileName, ShareOriginalFileName, String, Stored, Plain)                                             \
    X(shavuDavedFileName, ShavuDavedFileName, String, Stored, Plain)                                                   \
    X(title, Title, String, Stored, Plain)                                                                             \
    X(albumTitle, AlbumTitle, String, Stored, Plain)                                                                   \
    X(artist, Artist, String, Stored, Plain)                                                                           \
    X(albumArtistTitle, AlbumArtistTitle, String, Stored, Plain)                                                       \
    X(sectionIdentifier, SectionIdentifier, String, Stored, Plain)                                                     \
    X(albumTitleSectionId, AlbumTitleSectionId, String, Stored, Plain)                                                 \
    X(artistSectionId, ArtistSectionId, String, Stored, Plain)                                                         \
    X(trackNumber, TrackNumber, Integer64, Stored, Plain)                                                              \
    X(notes, Notes, String, Stored, Plain)                                                                             \
    X(lyrics, Lyrics, String, Stored, Plain)                                                                           \
    X(lyricsUserEdited, LyricsUserEdited, Boolean, Stored, Plain)                                                      \
    X(lyricsAttributedString, LyricsAttributedString, Binary, Stored, Plain)                                           \
    X(bpm, Bpm, Float, Stored, Plain)                                                                                  \
    X(beatStart, BeatStart, Float, Stored, Plain)                                                                      \
    X(keyIndex, KeyIndex, Integer64, Stored, Plain)                                                                    \
    X(importStatusNumber, ImportStatusNumber, Integer64, Stored, Plain)                                                \
    X(importFailedReasonNumber, ImportFailedReasonNumber, Integer64, Stored, Plain)                                    \
    X(importProgress, ImportProgress, Float, Stored, Plain)                                                            \
    X(isCurrentItemAsNumber, IsCurrentItemAsNumber, Boolean, Stored, Plain)                                            \
    X(playbackDuration, PlaybackDuration, Double, Stored, Plain)                                                       \
    X(playbackStartTime, PlaybackStartTime, Double, Stored, Plain)                                                     \
    X(playbackEndTime, PlaybackEndTime, Double, Stored, Plain)                                                         \
    X(lastPlayedPosition, LastPlayedPosition, Float, Stored, Plain)                                                    \
    X(loopEnabled, LoopEnabled, Boolean, Stored, Plain)                                                                \
    X(loopType, LoopType, Integer64, Stored, Plain)                                                                    \
    X(loopPositionA, LoopPositionA, Double, Stored, Plain)                                                             \
    X(loopPositionB, LoopPositionB, Double, Stored, Plain)                                                             \
    X(loopDelayType, LoopDelayType, Integer64, Stored, Plain)                                                          \
    X(loopDelayEnabled, LoopDelayEnabled, Boolean, Stored, Plain)                                                      \
    X(loopTrainerStartTempo, LoopTrainerStartTempo, Float, Stored, Plain)                                              \
    X(loopTrainerEndTempo, LoopTrainerEndTempo, Float, Stored, Plain)                                                  \
    X(loopTrainerStartPitch, LoopTrainerStartPitch, Float, Stored, Plain)                                              \
    X(loopTrainerEndPitch, LoopTrainerEndPitch, Float, Stored, Plain)                                                  \
    X(loopTrainerNumLoops, LoopTrainerNumLoops, Integer64, Stored, Plain)                                              \
    X(loopTrainerRepeatStepAsNumber, LoopTrainerRepeatStepAsNumber, Integer64, Stored, Plain)                          \
    X(loopTrainerRepetitionsAsNumber, LoopTrainerRepetitionsAsNumber, Integer64, Stored, Plain)                        \
    X(loopTrainerTempoIncrementAsNumber, LoopTrainerTempoIncrementAsNumber, Float, Stored, Plain)                      \
    X(loopTrainerPitchIncrement, LoopTrainerPitchIncrement, Float, Stored, Plain)                                      \
    X(loopTrainerTempoEnabled, LoopTrainerTempoEnabled, Boolean, Stored, Plain)                                        \
    X(loopTrainerPitchEnabled, LoopTrainerPitchEnabled, Boolean, Stored, Plain)                                        \
    X(loopTrainerEndAction, LoopTrainerEndAction, Integer64, Stored, Plain)                                            \
    X(segueEnabled, SegueEnabled, Boolean, Stored, Plain)                                                              \
    X(segueUserParamFlags, SegueUserParamFlags, Integer64, Stored, Plain)                                              \
    X(segueUserParamTempo, SegueUserParamTempo, Boolean, Stored, Plain)                                                \
    X(segueUserParamPitch, SegueUserParamPitch, Boolean, Stored, Plain)                                                \
    X(segueUserParamFilePan, SegueUserParamFilePan, Boolean, Stored, Plain)                                            \
    X(segueUserParamFileGain, SegueUserParamFileGain, Boolean, Stored, Plain)                                          \
    X(segueUserParamLinePan, SegueUserParamLinePan, Boolean, Stored, Plain)                                            \
    X(segueUserParamLineGain, SegueUserParamLineGain, Boolean, Stored, Plain)                                          \
    X(segueChangedParamFlags, SegueChangedParamFlags, Integer64, Stored, Plain)                                        \
    X(segueChangedParamTempo, SegueChangedParamTempo, Boolean, Stored, Plain)                                          \
    X(segueChangedParamPitch, SegueChangedParamPitch, Boolean, Stored, Plain)                                          \
    X(segueChangedParamFilePan, SegueChangedParamFilePan, Boolean, Stored, Plain)                                      \
    X(segueChangedParamFileGain, SegueChangedParamFileGain, Boolean, Stored, Plain)                                    \
    X(segueChangedParamLinePan, SegueChangedParamLinePan, Boolean, Stored, Plain)                                      \
    X(segueChangedParamLineGain, SegueChangedParamLineGain, Boolean, Stored, Plain)                                    \
    X(uiKVOs, UiKVOs, Integer64, Transient, Plain)

// X(key, Key, Destination, inverse, Shape, DeleteRule, Accessors)
#define CVLMediaItemLocalData_RELATIONSHIPS(X)                                                                         \
    X(configData, ConfigData, CVLConfigData, mediaItems, ToOne, Nullify, Reader)                                       \
    X(audioMark, AudioMark, CVLAudioMark, mediaItemLocalData, ToMany, Cascade, Reader)                                 \
    X(loopAAudioMark, LoopAAudioMark, CVLAudioMark, mildLoopA, ToOne, Nullify, Plain)                                  \
    X(loopBAudioMark, LoopBAudioMark, CVLAudioMark, mildLoopB, ToOne, Nullify, Plain)                                  \
    X(playbackParams, PlaybackParams, CVLPlaybackParams, mediaItemLocalData, ToOne, Cascade, Plain)                    \
    X(segueParams, SegueParams, CVLPlaybackParams, segueMILD, ToOne, Cascade, Plain)                                   \
    X(playbackEQ, PlaybackEQ, CVLEqualizerData, mildForPlaybackEQ, ToOne, Cascade, Plain)                              \
    X(lineEQ, LineEQ, CVLEqualizerData, mildForLineEQ, ToOne, Cascade, Plain)                                          \
    X(mediaEffects, MediaEffects, CVLModelEffectList, mildMedia, ToOne, Cascade, Plain)                                \
    X(inputEffects, InputEffects, CVLModelEffectList, mildInput, ToOne, Cascade, Plain)                                \
    X(presets, Presets, CVLModelPractyxPreset, mild, ToMany, Cascade, Plain)                                           \
    X(playlists, Playlists, CVLMediaPlaylist, mediaItems, ToMany, Nullify, Plain)
