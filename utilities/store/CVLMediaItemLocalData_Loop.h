#pragma once
// The song's playback range, its loop and the loop trainer.
//
// Times are seconds in boxed doubles (an invalid QVariant is "no value"). The
// range setters keep start <= loop start <= loop end <= end <= duration: a value
// outside its bounds is clamped, and values that depend on it (loop positions,
// mark times) are pulled along through their own setters. The loop positions and
// the song's loop marks are kept in step both ways.
#include "ManagedObject.h"

#include <QImage>
#include <QStringList>
#include <QVariant>

namespace CVLMediaItemLocalData_Loop {

using Song = pf::ManagedObject;

// Routes the keys whose setters are below to them, so that key-value coding (the
// marks' own setters, the settings dictionary) runs the same rules. The setters
// announce their keys themselves.
void addKeyRules(pf::KeyTable &table);
QStringList keysWithRules();

// ---- range-checked times ----
void setPlaybackStartTime(Song &song, const QVariant &value);
void setPlaybackEndTime(Song &song, const QVariant &value);
void setPlaybackDuration(Song &song, const QVariant &value);
void setLoopPositionA(Song &song, const QVariant &value);
void setLoopPositionB(Song &song, const QVariant &value);

double loopPositionATimeInterval(const Song &song);
void setLoopPositionATimeInterval(Song &song, double value);
double loopPositionBTimeInterval(const Song &song);
void setLoopPositionBTimeInterval(Song &song, double value);

// Moves the whole loop to a..b, setting first the side that moves away from the
// other so that neither value is clamped by the other's old position.
void setLoopA(Song &song, double a, double b);

// ---- loop switch, type, delay ----
enum LoopType : unsigned { LoopTypeForever = 1, LoopTypeOnce = 2 };

bool loopEnabledAsBool(const Song &song);
void setLoopEnabledAsBool(Song &song, bool enabled);
unsigned loopTypeAsEnum(const Song &song);
void setLoopTypeAsEnum(Song &song, unsigned type);

// The delay switch and mode agree: the switch is on exactly when the mode is not 0.
void setLoopDelayEnabled(Song &song, const QVariant &enabled);
void setLoopDelayType(Song &song, const QVariant &type);
unsigned loopDelayTypeAsEnum(const Song &song);
void setLoopDelayTypeAsEnum(Song &song, unsigned type);

// ---- loop trainer ----
enum LoopTrainerEndAction : unsigned {
    LoopTrainerEndActionContinue = 0,
    LoopTrainerEndActionStop = 1,
    LoopTrainerEndActionDisable = 2,
    LoopTrainerEndActionRestart = 3,
    LoopTrainerEndActionNextLoop = 4,
};

// Each value setter recomputes the derived values inside its own announcement.
void setLoopTrainerStartTempo(Song &song, const QVariant &value);
void setLoopTrainerEndTempo(Song &song, const QVariant &value);
void setLoopTrainerStartPitch(Song &song, const QVariant &value);
void setLoopTrainerEndPitch(Song &song, const QVariant &value);
void setLoopTrainerNumLoops(Song &song, const QVariant &value);
void setLoopTrainerRepeatStepAsNumber(Song &song, const QVariant &value);
// At least one of tempo and pitch stepping stays on.
void setLoopTrainerTempoEnabled(Song &song, const QVariant &enabled);
void setLoopTrainerPitchEnabled(Song &song, const QVariant &enabled);
void doSetLoopTrainerTempoEnabled(Song &song, const QVariant &enabled);
void doSetLoopTrainerPitchEnabled(Song &song, const QVariant &enabled);

// Change per step from the first to the last step; 0 with fewer than two steps.
void calculateTrainerTempoIncrementWithStartTempo(Song &song, const QVariant &startTempo, const QVariant &endTempo,
                                                  const QVariant &numLoops);
void calculateTrainerPitchIncrementWithStartPitch(Song &song, const QVariant &startPitch, const QVariant &endPitch,
                                                  const QVariant &numLoops);
void calculateTrainerRepetitionsWithNumLoops(Song &song, const QVariant &numLoops, const QVariant &repeatStep);
// The three derived values from the stored ones (an absent one counting as 0),
// stored without announcement and only when they differ: the repair on loading.
void recomputeTrainerValuesOnLoading(Song &song);

float loopTrainerStartTempoAsFloat(const Song &song);
void setLoopTrainerStartTempoAsFloat(Song &song, float value);
float loopTrainerEndTempoAsFloat(const Song &song);
void setLoopTrainerEndTempoAsFloat(Song &song, float value);
qint64 loopTrainerNumLoopsAsInt(const Song &song);
void setLoopTrainerNumLoopsAsInt(Song &song, qint64 value);
qint64 loopTrainerRepeatStep(const Song &song);
void setLoopTrainerRepeatStep(Song &song, qint64 value);
qint64 loopTrainerRepetitions(const Song &song);
float loopTrainerTempoIncrement(const Song &song);

// Five entries each, in end-action order, built anew on every call.
QStringList loopTrainerEndActionNames();
QStringList loopTrainerEndActionDescriptions();
QList<QImage> loopTrainerEndActionImages();
// The names of those images, in the same order.
QStringList loopTrainerEndActionImageNames();
// The program's image of that name tinted black (a null image when it has none).
QImage mildImageNamed(const QString &name);

} // namespace CVLMediaItemLocalData_Loop
