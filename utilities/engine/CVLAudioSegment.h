#pragma once
// One event on its way from the moment it is decided (read these frames, jump
// there, wait, change the tempo, stop here) to the moment it is heard. It
// records where it stands on the song, processing and output timelines.
// A plain object: the player's threads read and write its fields directly,
// always under the player's lock except where the player says otherwise.
#include "CVLQueue.h"
#include "Object.h"

#include <QString>
#include <cstdint>
#include <memory>

enum CVLAudioSegmentType : int {
    CVLAudioSegmentTypeUndefined = 0,
    CVLAudioSegmentTypePlayDelay = 1,
    CVLAudioSegmentTypeLoopDelay = 2,
    CVLAudioSegmentTypeFile = 3,
    CVLAudioSegmentTypeSeek = 4,
    CVLAudioSegmentTypeProParam = 5,
    CVLAudioSegmentTypeAUParam = 6,
    CVLAudioSegmentTypeStop = 7,
    CVLAudioSegmentTypeLoopOnce = 8,
    CVLAudioSegmentTypeEndOfFile = 9,
    CVLAudioSegmentTypeOutputAction = 10,
};

enum CVLAudioSegmentParam : int {
    CVLAudioSegmentParamTempo = 0,
    CVLAudioSegmentParamPitch = 1,
    CVLAudioSegmentParamGain = 2,
    CVLAudioSegmentParamPan = 3,
    CVLAudioSegmentParamNone = 13,
};

class CVLAudioSegment : public pf::Object {
public:
    CVLAudioSegment() { setupCVLAudioSegmentWithType(CVLAudioSegmentTypeUndefined); }
    static std::shared_ptr<CVLAudioSegment> segment();

    // Positions -1, length 0, value 0, flags clear, no parameter; the action stays.
    void setupCVLAudioSegmentWithType(int type);
    // Type, positions, length, value, param and outputProcessed; processed cleared, action not copied.
    void setupAsCopyOfSegment(const CVLAudioSegment &other);

    void setupPlaybackDelay(double seconds);
    void setupLoopDelay(double seconds);
    void setupFileSegmentWithLength(int64_t length, int64_t filePosition);
    void setupSeekToPosition(int64_t position, int64_t fromPosition, bool forcePosition);
    void setupParamAtProcessing(int param, double value);
    void setupParamAtPlayback(int param, double value);
    void setupPause();
    void setupLoopOnceEnd();
    void setupEndOfFile();
    void setupOutputAction(uint64_t action);

    // The type's name, "Undefined" for values outside 1..10.
    static QString stringForType(int type);
    QString typeString() const { return stringForType(type); }
    QString description() const override;

    bool processed = false;       // the render side applied it (song gain and pan)
    bool outputProcessed = false; // its output values were published when it was made
    int type = CVLAudioSegmentTypeUndefined;
    int64_t filePosition = -1;    // song frame; -1 = at the running read position
    int64_t processPosition = -1; // processing-timeline frame
    int64_t outputPosition = -1;  // ring frame
    int param = CVLAudioSegmentParamNone;
    double value = 0.0;
    uint64_t action = 0; // the engine's output action
    int64_t length = 0;  // read length, delay frames, or the position a seek left
};

// A queue node that carries one segment; nodes are recycled with their segments.
class CVLAudioSegmentNode : public CVLQueueNode {
public:
    explicit CVLAudioSegmentNode(const std::shared_ptr<CVLAudioSegment> &segment);
    static std::shared_ptr<CVLAudioSegmentNode> node();
    static std::shared_ptr<CVLAudioSegmentNode> nodeForSegment(const std::shared_ptr<CVLAudioSegment> &segment);

    CVLAudioSegment *segment() const { return m_segment; }
    void setSegment(const std::shared_ptr<CVLAudioSegment> &segment);

private:
    CVLAudioSegment *m_segment;
};

// The node of a segment queue as a segment node (every node these queues hold is one).
inline std::shared_ptr<CVLAudioSegmentNode> segmentNode(const std::shared_ptr<CVLQueueNode> &node)
{
    return std::static_pointer_cast<CVLAudioSegmentNode>(node);
}
