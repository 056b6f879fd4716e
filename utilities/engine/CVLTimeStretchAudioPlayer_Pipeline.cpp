// The read side of the player: engine decisions become segments in song
// order, the song frames they call for are read, and each segment waits on
// the buffering side for its turn at the ring.
#include "CVLTimeStretchAudioPlayer.h"

#include "Assert.h"
#include "Log.h"

#include <algorithm>

namespace {

// Samples are clamped to this value on both sides, so 1.2 leaves as 0.999 and -1.5 as -0.999.
constexpr float kSampleLimit = 0.999f;
// Rounds of asking the engine without planning a frame before planning gives
// up for this block: an engine that never moves on must not spin the thread.
constexpr int kMaxIdleEngineRounds = 64;

// These types close the queue: playbackSegmentsPushNode raises m_playbackProcessContainsStop for
// them, and that flag ends the loop in planReadSegments.
bool isStopType(int type)
{
    return type == CVLAudioSegmentTypeStop || type == CVLAudioSegmentTypeLoopOnce ||
           type == CVLAudioSegmentTypeEndOfFile;
}

} // namespace

std::shared_ptr<CVLAudioSegmentNode> CVLTimeStretchAudioPlayer::getPlaybackSegmentNode()
{
    // The pool grows only when it is empty; nodes come back through putPlaybackSegmentNode.
    if (auto node = m_playbackSegmentsFreeList->popNode())
        return segmentNode(node);
    return CVLAudioSegmentNode::node();
}

// Null is ignored, so a caller need not test the node first.
void CVLTimeStretchAudioPlayer::putPlaybackSegmentNode(const std::shared_ptr<CVLAudioSegmentNode> &node)
{
    if (node)
        m_playbackSegmentsFreeList->pushNode(node);
}

void CVLTimeStretchAudioPlayer::doRecycleQueue(const std::shared_ptr<CVLQueue> &queue)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    m_playbackSegmentsFreeList->pushAndClearQueue(queue);
}

// The caller gives the node away: it is either queued or put back in the pool, so it must not be
// used afterwards.
void CVLTimeStretchAudioPlayer::playbackSegmentsPushNode(const std::shared_ptr<CVLAudioSegmentNode> &node)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    if (!node)
        return;
    if (m_playbackProcessContainsStop) {
        // Nothing enters behind a stop until the next reset.
        putPlaybackSegmentNode(node);
        return;
    }
    // The stop itself is still queued below; only what comes after it is turned away.
    if (isStopType(node->segment()->type))
        m_playbackProcessContainsStop = true;
    m_playbackSegmentsToProcess->pushNode(node);
}

// Takes the process lock itself, so it must not be called with that lock held. This is why
// planReadSegments lets go of the lock around engine calls: the engine may insert segments from
// inside them. The setup callback runs under the lock.
void CVLTimeStretchAudioPlayer::engineInsert(const std::function<void(CVLAudioSegment &)> &setup)
{
    std::lock_guard lock(m_audioProcessLock);
    // During a scrub, whatever the engine inserts is dropped without a node being taken.
    if (m_userIsScrubbing)
        return;
    auto node = getPlaybackSegmentNode();
    setup(*node->segment());
    playbackSegmentsPushNode(node);
}

void CVLTimeStretchAudioPlayer::engineInsertDelay(double seconds, bool forLoop)
{
    engineInsert([&](CVLAudioSegment &s) { forLoop ? s.setupLoopDelay(seconds) : s.setupPlaybackDelay(seconds); });
}

void CVLTimeStretchAudioPlayer::engineInsertStop()
{
    engineInsert([](CVLAudioSegment &s) { s.setupPause(); });
}

void CVLTimeStretchAudioPlayer::engineInsertLoopOnceEnd()
{
    engineInsert([](CVLAudioSegment &s) { s.setupLoopOnceEnd(); });
}

void CVLTimeStretchAudioPlayer::engineInsertEndOfFile()
{
    engineInsert([](CVLAudioSegment &s) { s.setupEndOfFile(); });
}

void CVLTimeStretchAudioPlayer::engineInsertOutputAction(uint64_t action)
{
    engineInsert([action](CVLAudioSegment &s) { s.setupOutputAction(action); });
}

// The segment starts at the planned position, which then moves past it: at 1000, a call for 256
// frames covers 1000 to 1255 and leaves 1256. planReadSegments tests for a stop and calls this
// without unlocking in between, so the push is not refused while the position moves on.
void CVLTimeStretchAudioPlayer::doAddFileSegment(int64_t frames)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    auto node = getPlaybackSegmentNode();
    node->segment()->setupFileSegmentWithLength(frames, m_playbackProcessFileFrame);
    playbackSegmentsPushNode(node);
    m_playbackProcessFileFrame += frames;
}

// Planning and dispatch run under the process lock, the file read and the clipping without it. The
// return value counts song frames only; the buffers are filled to the full request, with zeros
// behind those frames.
int64_t CVLTimeStretchAudioPlayer::fillAudioBufferAndHandleActionsForFrames(uint32_t frames, float *const *buffers)
{
    uint32_t F = frames;
    if (!PF_ASSERT(frames <= kMaxReadFrames, "read request of %u frames exceeds the %u the read scratch holds", frames,
                   kMaxReadFrames))
        F = kMaxReadFrames; // served in part; the rest is silence
    // The local shared pointer keeps the engine alive for the whole call.
    const auto engine = this->engine();
    const int64_t actionFrame = engine ? engine->inputActionFrame() : CVLAudioPlaybackEngineInput::kNoActionAhead;

    std::unique_lock lock(m_audioProcessLock);
    // Segments planned without a song position of their own continue from here.
    const int64_t filePosition = m_playbackProcessFileFrame;
    // filePosition had to be taken before this, because planning advances
    // m_playbackProcessFileFrame. The lock comes back held, though it may have been released and
    // retaken on the way.
    planReadSegments(lock, engine, actionFrame, F);
    // These nodes were read by the previous call. They must go before dispatch adds new ones, or
    // they would be read a second time.
    doRecycleQueue(m_playbackFileReadSegments);
    dispatchPlannedSegments(filePosition);
    lock.unlock();

    const int64_t delivered = readPlannedFileSegments(F);
    clipReadFramesIntoBuffers(delivered, frames, buffers);
    return delivered;
}

// Expects the lock held and returns with it held, but opens it around engine calls and seeks.
// Members may change in those gaps, so the loop tests status and stop flag again each round.
void CVLTimeStretchAudioPlayer::planReadSegments(std::unique_lock<pf::PIMutex> &lock,
                                                 const std::shared_ptr<CVLAudioPlaybackEngineInput> &engine,
                                                 int64_t actionFrame, int64_t frames)
{
    // Called with the lock released; the mode is read under it by the caller.
    auto executeAt = [&engine](int64_t frame, int playingMode, bool userInitiated) {
        return engine ? engine->inputExecuteActionsAtFrame(frame, playingMode, userInitiated)
                      : CVLAudioPlaybackEngineInput::kNoActionAhead;
    };
    // The engine hears how far the song is planned without the lock held.
    auto addFileSegment = [&](int64_t length) {
        doAddFileSegment(length);
        // Copied while the lock is still held, since the member may change once it is released.
        const int64_t readTo = m_playbackProcessFileFrame;
        lock.unlock();
        if (engine)
            engine->inputReadToFrame(readTo);
        lock.lock();
    };

    int64_t scrubFrame = m_scrubbDesiredFrame;
    int64_t remaining = frames;
    int idleRounds = 0;
    bool askedAtEnd = false;
    while (remaining > 0 && m_status == CVLAudioPlayerStatusPlaying && !m_playbackProcessContainsStop) {
        // Only a planned stretch of song resets the count, so the 65th idle round in a row gives
        // up.
        if (++idleRounds > kMaxIdleEngineRounds) {
            PF_LOG(QStringLiteral("no song frame planned at %1 after %2 rounds")
                       .arg(m_playbackProcessFileFrame)
                       .arg(kMaxIdleEngineRounds));
            break;
        }
        // The engine runs what is due at the planned position and answers with the frame of its
        // next action. It may have inserted a stop meanwhile, hence the jump back to the loop
        // test.
        if (actionFrame == CVLAudioPlaybackEngineInput::kExecuteNow) {
            const int64_t at = m_playbackProcessFileFrame;
            const int mode = m_playingMode;
            const bool scrubbing = m_userIsScrubbing;
            lock.unlock();
            actionFrame = executeAt(at, mode, scrubbing);
            lock.lock();
            continue;
        }
        // A new scrub seek waits until the frames granted to the last one are used up; it then
        // grants itself kScrubAudioFrames, which holds off the next.
        if (scrubFrame != -1 && m_scrubbAudioDataThrough <= 0) {
            m_scrubbDesiredFrame = -1;
            m_scrubbAudioDataThrough = kScrubAudioFrames;
            // release() gives up ownership but leaves the mutex locked, as the seek expects. If
            // this object still owned it, the mutex would be unlocked twice.
            lock.release(); // the seek releases the lock itself
            actionFrame = doSeekToFrameAndUnlock(scrubFrame, true, false, false);
            scrubFrame = -1;
            // Locks again and hands ownership back to the caller's lock object, which the caller
            // later unlocks.
            lock = std::unique_lock(m_audioProcessLock);
            continue;
        }
        const int64_t target =
            actionFrame == CVLAudioPlaybackEngineInput::kNoActionAhead ? m_fileLengthInFrames : actionFrame;
        // Example: at 1000 with an action at 1300 and 512 frames wanted, D is 300. Those are
        // planned, 212 remain, and the next round finds D at 0 and runs the action before planning
        // further.
        const int64_t D = target - m_playbackProcessFileFrame;
        // When D equals the remainder, the block ends right at the action, which is left for the
        // next call.
        if (D >= remaining) {
            addFileSegment(remaining);
            break;
        }
        if (D <= 0) {
            // At the song's end with no action ahead the engine is asked once
            // more, at the end of the file: it ends the song there (or loops
            // back). Without an engine, or once asked, the rest is silence.
            if (actionFrame == CVLAudioPlaybackEngineInput::kNoActionAhead) {
                if (!engine || askedAtEnd)
                    break;
                askedAtEnd = true;
            }
            const int mode = m_playingMode;
            lock.unlock();
            actionFrame = executeAt(actionFrame, mode, false);
            lock.lock();
            continue;
        }
        remaining -= D;
        idleRounds = 0;
        addFileSegment(D);
    }
}

// Hands each planned segment to the queues that need it. A node is linked into one queue at a
// time, so a segment wanted in two places travels as node and copy. The buffering queue gets every
// known type, which keeps the full order there.
void CVLTimeStretchAudioPlayer::dispatchPlannedSegments(int64_t filePosition)
{
    CVL_ASSERT_PROCESS_LOCK_HELD();
    int64_t P = filePosition;
    while (auto popped = m_playbackSegmentsToProcess->popNode()) {
        auto node = segmentNode(popped);
        CVLAudioSegment *segment = node->segment();
        // A position of -1 means the segment has none and takes the running one; any other value
        // moves the running one. From 1000, a file segment of 300 makes it 1300, and a seek to
        // 5000 makes it 5000.
        if (segment->filePosition == -1)
            segment->filePosition = P;
        else
            P = segment->filePosition;
        // This count grows only by file segment lengths and does not jump with a seek.
        // executeProcessingAudioSegmentsToFrame compares against it to time parameter changes.
        segment->processPosition = m_playbackProcessMonoFrame;
        switch (segment->type) {
        case CVLAudioSegmentTypeFile:
            m_playbackProcessMonoFrame += segment->length;
            P += segment->length;
            [[fallthrough]];
        case CVLAudioSegmentTypeSeek: {
            auto copy = getPlaybackSegmentNode();
            // Copied only after both positions are filled in above.
            copy->segment()->setupAsCopyOfSegment(*segment);
            m_playbackBufferingSegments->pushNode(copy);
            m_playbackFileReadSegments->pushNode(node);
            break;
        }
        case CVLAudioSegmentTypeProParam: {
            auto copy = getPlaybackSegmentNode();
            copy->segment()->setupAsCopyOfSegment(*segment);
            m_playbackBufferingSegments->pushNode(copy);
            m_playbackProcessingSegments->pushNode(node);
            break;
        }
        case CVLAudioSegmentTypePlayDelay:
        case CVLAudioSegmentTypeLoopDelay:
        case CVLAudioSegmentTypeAUParam:
        case CVLAudioSegmentTypeStop:
        case CVLAudioSegmentTypeLoopOnce:
        case CVLAudioSegmentTypeEndOfFile:
        case CVLAudioSegmentTypeOutputAction:
            m_playbackBufferingSegments->pushNode(node);
            break;
        default:
            // An unknown type goes back to the pool so its node is not lost.
            putPlaybackSegmentNode(node);
            break;
        }
    }
}

int64_t CVLTimeStretchAudioPlayer::readPlannedFileSegments(int64_t frames)
{
    // Only this thread touches the read segments between two of its reads.
    int64_t delivered = 0;
    // The nodes are walked, not popped; they stay queued until the next call recycles them.
    for (auto n = queueHeadNode(*m_playbackFileReadSegments); n; n = n->next()) {
        const CVLAudioSegment *segment = segmentNode(n)->segment();
        // A seek is carried out even when the block is already full, so the reader stands in the
        // right place for the next call.
        if (segment->type == CVLAudioSegmentTypeSeek) {
            seekFileToFrame(segment->filePosition);
        } else if (segment->type == CVLAudioSegmentTypeFile && delivered < frames && m_fileReader) {
            const int64_t want = std::min<int64_t>(segment->length, frames - delivered);
            void *channels[2] = {m_audioFloatClipBuffer[0], m_audioFloatClipBuffer[1]};
            // Passing delivered places each segment behind the one before, giving the single run
            // that clipReadFramesIntoBuffers copies.
            const int64_t got = m_fileReader->read(want, channels, delivered);
            // A negative result means a read error and must not pull the count back.
            delivered += std::max<int64_t>(0, got);
            // Segments never reach past the length the file declares: a read
            // that stops short means a damaged or cut file, which an export
            // must not write out as if it were the song.
            if (got < want && m_mode == CVLPlayerMode::Export && !m_exportReadFailed.load())
                noteExportReadFailure(segment->filePosition + std::max<int64_t>(0, got), got < 0);
        }
    }
    return delivered;
}

void CVLTimeStretchAudioPlayer::noteExportReadFailure(int64_t frame, bool readError)
{
    const double at = double(frame) / kFramesPerSecond;
    double length;
    {
        // The process lock is held only for this copy and is dropped before the failure lock is
        // taken, so the two are never nested here.
        std::lock_guard lock(m_audioProcessLock);
        length = double(m_fileLengthInFrames) / kFramesPerSecond;
    }
    QString reason =
        readError ? QStringLiteral("the song file could not be read at %1 s (status %2)")
                        .arg(at, 0, 'f', 2)
                        .arg(m_fileReader->error())
                  : QStringLiteral("the song file ends at %1 s, before its length of %2 s: it is damaged or cut short")
                        .arg(at, 0, 'f', 2)
                        .arg(length, 0, 'f', 2);
    std::lock_guard lock(m_exportReadFailureLock);
    m_exportReadFailure = std::move(reason);
    // Set after the text and under the same lock, so whoever sees the flag and then takes the lock
    // finds the reason complete. The flag also keeps the first failure from being overwritten by
    // later ones.
    m_exportReadFailed = true;
}

// Needs delivered to be no more than frames. With 512 frames asked and 300 delivered, 300 samples
// are clamped and the last 212 become zero, in both channels.
void CVLTimeStretchAudioPlayer::clipReadFramesIntoBuffers(int64_t delivered, uint32_t frames, float *const *buffers)
{
    for (int c = 0; c < 2; ++c) {
        const float *src = m_audioFloatClipBuffer[c];
        float *dst = buffers[c];
        for (int64_t k = 0; k < delivered; ++k)
            dst[k] = std::clamp(src[k], -kSampleLimit, kSampleLimit);
        std::fill(dst + delivered, dst + frames, 0.0f);
    }
}

// Applies pitch and tempo changes once processing has reached their place. The doSet calls run
// with the process lock held.
void CVLTimeStretchAudioPlayer::executeProcessingAudioSegmentsToFrame(int64_t frame)
{
    std::lock_guard lock(m_audioProcessLock);
    m_bufferingProcessMonoFrame = frame + m_bufferingProcessFrameOffset;
    while (const auto &head = queueHeadNode(*m_playbackProcessingSegments)) {
        // Segments are queued in rising position, so the first one still ahead ends the loop. With
        // 4096 reached, a change at 4096 is applied and one at 4097 waits.
        if (segmentNode(head)->segment()->processPosition > m_bufferingProcessMonoFrame)
            break;
        auto node = segmentNode(m_playbackProcessingSegments->popNode());
        const CVLAudioSegment *segment = node->segment();
        if (segment->type == CVLAudioSegmentTypeProParam) {
            if (segment->param == CVLAudioSegmentParamPitch)
                doSetPitchSemiTones(float(segment->value));
            else if (segment->param == CVLAudioSegmentParamTempo)
                doSetTempoChange(float(segment->value));
        }
        putPlaybackSegmentNode(node);
    }
}

void CVLTimeStretchAudioPlayer::seekFileToFrame(int64_t frame)
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    if (m_fileReader)
        m_fileReader->seekToFrame(std::clamp<int64_t>(frame, 0, std::max<int64_t>(0, m_fileLengthInFrames)));
}
