/*
 * Fills in the event records that travel through the player's queues and wraps them in queue
 * nodes. The typed setups first run one common reset and then write the fields their type uses, so
 * a recycled record brings along nothing but its old action. Fields change meaning with the type,
 * so a reader must look at the type first. A node reaches its segment through a plain pointer,
 * which has to be replaced together with the object its base holds.
 */
#include "CVLAudioSegment.h"

std::shared_ptr<CVLAudioSegment> CVLAudioSegment::segment()
{
    return std::make_shared<CVLAudioSegment>();
}

// Has to run before a setup writes its own fields, because it would wipe them.
void CVLAudioSegment::setupCVLAudioSegmentWithType(int newType)
{
    type = newType;
    filePosition = processPosition = outputPosition = -1;
    length = 0;
    value = 0.0;
    processed = outputProcessed = false;
    param = CVLAudioSegmentParamNone;
}

// The copy counts as not yet applied by the render side even when its source was, while its output
// values count as published if the source's were.
void CVLAudioSegment::setupAsCopyOfSegment(const CVLAudioSegment &other)
{
    type = other.type;
    filePosition = other.filePosition;
    processPosition = other.processPosition;
    outputPosition = other.outputPosition;
    length = other.length;
    value = other.value;
    param = other.param;
    outputProcessed = other.outputProcessed;
    processed = false;
}

// The wait is kept in seconds in value; length is still 0 afterwards.
void CVLAudioSegment::setupPlaybackDelay(double seconds)
{
    setupCVLAudioSegmentWithType(CVLAudioSegmentTypePlayDelay);
    value = seconds;
}

void CVLAudioSegment::setupLoopDelay(double seconds)
{
    setupCVLAudioSegmentWithType(CVLAudioSegmentTypeLoopDelay);
    value = seconds;
}

void CVLAudioSegment::setupFileSegmentWithLength(int64_t frames, int64_t position)
{
    setupCVLAudioSegmentWithType(CVLAudioSegmentTypeFile);
    length = frames;
    filePosition = position;
}

// Here length is no frame count but the position being left, and value is a flag. A forced seek
// from 96000 to 48000 gives filePosition 48000, length 96000 and value 1.0.
void CVLAudioSegment::setupSeekToPosition(int64_t position, int64_t fromPosition, bool forcePosition)
{
    setupCVLAudioSegmentWithType(CVLAudioSegmentTypeSeek);
    filePosition = position;
    length = fromPosition;
    value = forcePosition ? 1.0 : 0.0;
}

// Stores param and value just as setupParamAtPlayback does; the type alone tells the two apart.
void CVLAudioSegment::setupParamAtProcessing(int which, double v)
{
    setupCVLAudioSegmentWithType(CVLAudioSegmentTypeProParam);
    param = which;
    value = v;
}

void CVLAudioSegment::setupParamAtPlayback(int which, double v)
{
    setupCVLAudioSegmentWithType(CVLAudioSegmentTypeAUParam);
    param = which;
    value = v;
}

void CVLAudioSegment::setupPause()
{
    setupCVLAudioSegmentWithType(CVLAudioSegmentTypeStop);
}
void CVLAudioSegment::setupLoopOnceEnd()
{
    setupCVLAudioSegmentWithType(CVLAudioSegmentTypeLoopOnce);
}
void CVLAudioSegment::setupEndOfFile()
{
    setupCVLAudioSegmentWithType(CVLAudioSegmentTypeEndOfFile);
}

// The one setup that writes action, which the reset leaves untouched.
void CVLAudioSegment::setupOutputAction(uint64_t outputAction)
{
    setupCVLAudioSegmentWithType(CVLAudioSegmentTypeOutputAction);
    action = outputAction;
}

QString CVLAudioSegment::stringForType(int type)
{
    static const char *const names[] = {"PlayDelay", "LoopDelay", "File",     "Seek",      "ProParam",
                                        "AUParam",   "Stop",      "LoopOnce", "EndOfFile", "OutputAction"};
    // Guards the table, which starts at type 1: File (3) reads names[2]. A new type needs both a
    // name and a wider range here.
    if (type < 1 || type > 10)
        return QStringLiteral("Undefined");
    return QString::fromLatin1(names[type - 1]);
}

QString CVLAudioSegment::description() const
{
    return QString::asprintf("type: %s, filePos: %lld, processPos: %lld, outputPos: %lld, length: %lld, value: %f, "
                             "param: %u",
                             qPrintable(typeString()), (long long)filePosition, (long long)processPosition,
                             (long long)outputPosition, (long long)length, value, unsigned(param));
}

// m_segment owns nothing, so it must point to the same segment as the object handed to the base.
CVLAudioSegmentNode::CVLAudioSegmentNode(const std::shared_ptr<CVLAudioSegment> &segment)
    : CVLQueueNode(pf::toVariant(segment)), m_segment(segment.get())
{
}

std::shared_ptr<CVLAudioSegmentNode> CVLAudioSegmentNode::node()
{
    return std::make_shared<CVLAudioSegmentNode>(CVLAudioSegment::segment());
}

std::shared_ptr<CVLAudioSegmentNode>
CVLAudioSegmentNode::nodeForSegment(const std::shared_ptr<CVLAudioSegment> &segment)
{
    return segment ? std::make_shared<CVLAudioSegmentNode>(segment) : nullptr;
}

void CVLAudioSegmentNode::setSegment(const std::shared_ptr<CVLAudioSegment> &segment)
{
    // A null segment is ignored and the node keeps the one it has.
    if (!segment)
        return;
    setObj(pf::toVariant(segment));
    m_segment = segment.get();
}
