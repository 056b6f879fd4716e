// The player's devices: which ones its graphs use, their buffer sizes, and
// the output latency that separates the mixer from what is heard.
#include "CVLTimeStretchAudioPlayer.h"

#include "AudioUnit.h"
#include "CVLAudioDevice.h"
#include "CVLKVOManager.h"
#include "CVLPlaybackAudioGraph.h"

namespace {

// Keeps one buffer size, m_deviceBufferFrames, in step between the player and its devices, and
// restarts the player when a device or its format changes. The two device setters move the
// observers to the new device; these call back into deviceBufferSizeChanged,
// updateOutputDeviceLatency or restart. Size requests, from a device or from the per-mode table,
// meet in setDeviceBufferFrames, which clamps, stores and passes the size on. The input device's
// size is compared and set only in the modes accepted here, the output device's in every mode.
bool inputFollowsIn(CVLPlayerMode mode)
{
    return mode == CVLPlayerMode::FuseboxAsked || mode == CVLPlayerMode::Fusebox ||
           mode == CVLPlayerMode::PlaybackInputBuffer;
}

// A missing graph or a failed query counts as not running, so callers need no checks of their own.
bool graphRunning(CVLPlaybackAudioGraph *graph)
{
    bool running = false;
    return graph && graph->graph() && graph->graph()->isRunning(&running) == pf::AudioError::None && running;
}

// Calls `method` on the player the observation was made for.
pf::KeyValueObservingOptions kNoOptions = 0;
// Both casts can give null: an observer that is not a player is skipped, while the method must
// cope with a null device.
template <class F> CVLKVOManager::Block onPlayer(F method)
{
    return [method](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &object, const QVariantMap &) {
        if (auto player = std::dynamic_pointer_cast<CVLTimeStretchAudioPlayer>(observer))
            method(*player, std::dynamic_pointer_cast<CVLAudioDevice>(object));
    };
}

} // namespace

void CVLTimeStretchAudioPlayer::setInputDevice(const std::shared_ptr<CVLAudioDevice> &device)
{
    if (device == m_inputDevice)
        return;
    // The observers go while m_inputDevice still names the old device; left in place, they would
    // keep calling the player for a device it no longer uses.
    if (m_inputDevice)
        m_kvoManager->removeAllKvosForObject(m_inputDevice);
    m_inputDevice = device;
    if (device) {
        m_kvoManager->addKvoWithObject(
            device, this, QStringLiteral("bufferSizeFrames"), kNoOptions,
            onPlayer([](CVLTimeStretchAudioPlayer &p, const std::shared_ptr<CVLAudioDevice> &d) {
                p.deviceBufferSizeChanged(d);
            }));
        m_kvoManager->addKvoWithObject(
            device, this, QStringList{QStringLiteral("format"), QStringLiteral("hasChanged")}, kNoOptions,
            onPlayer([](CVLTimeStretchAudioPlayer &p, const std::shared_ptr<CVLAudioDevice> &) {
                if (inputFollowsIn(p.mode()))
                    p.restart();
            }));
    }
    restart();
}

void CVLTimeStretchAudioPlayer::setOutputDevice(const std::shared_ptr<CVLAudioDevice> &device)
{
    if (device == m_outputDevice)
        return;
    if (m_outputDevice)
        m_kvoManager->removeAllKvosForObject(m_outputDevice);
    m_outputDevice = device;
    if (device) {
        // The initial option reports the latency at registration, without waiting for a first
        // change. m_outputDevice is already set by then.
        m_kvoManager->addKvoWithObject(
            device, this, QStringLiteral("latency"), pf::KeyValueObservingOptionInitial,
            onPlayer([](CVLTimeStretchAudioPlayer &p, const std::shared_ptr<CVLAudioDevice> &) {
                p.updateOutputDeviceLatency();
            }));
        m_kvoManager->addKvoWithObject(
            device, this, QStringLiteral("bufferSizeFrames"), kNoOptions,
            onPlayer([](CVLTimeStretchAudioPlayer &p, const std::shared_ptr<CVLAudioDevice> &d) {
                p.deviceBufferSizeChanged(d);
            }));
        // Unlike the input device's observer, this one restarts in every mode.
        m_kvoManager->addKvoWithObject(
            device, this, QStringList{QStringLiteral("format"), QStringLiteral("hasChanged")}, kNoOptions,
            onPlayer([](CVLTimeStretchAudioPlayer &p, const std::shared_ptr<CVLAudioDevice> &) { p.restart(); }));
    }
    restart();
}

void CVLTimeStretchAudioPlayer::updateOutputDeviceLatency()
{
    // The open stream's output delay; the device unit adds the buffer when
    // the system's figure leaves it out, and answers 0 for the null device.
    double seconds = 0;
    // Without a playback graph or its io unit the latency is 0, as it is when the query fails.
    if (m_playbackAudioGraph && m_playbackAudioGraph->ioUnit()) {
        uint32_t size = sizeof seconds;
        if (m_playbackAudioGraph->ioUnit()->getProperty(pf::UnitProperty::Latency, pf::Scope::Global, 0, &seconds,
                                                        &size) != pf::AudioError::None)
            seconds = 0;
    }
    // The cast drops the fraction: 551.25 frames become 551.
    setOutputDeviceLatencyFrames(int64_t(seconds * kFramesPerSecond));
}

void CVLTimeStretchAudioPlayer::deviceBufferSizeChanged(const std::shared_ptr<CVLAudioDevice> &device)
{
    // Comes before the early return, since the latency can include the buffer and may change even
    // when the sizes agree.
    updateOutputDeviceLatency();
    const bool inputCounts = inputFollowsIn(m_mode) && m_inputDevice;
    const bool outputAgrees = !m_outputDevice || m_outputDevice->bufferSizeFrames() == m_deviceBufferFrames;
    const bool inputAgrees = !inputCounts || m_inputDevice->bufferSizeFrames() == m_deviceBufferFrames;
    // Ends the echo: setDeviceBufferFrames changes the devices, whose observers come back here and
    // find nothing left to do.
    if (outputAgrees && inputAgrees)
        return;
    // The device that reported the change decides the size. With the player at 512 and the output
    // now at 256, the player follows to 256; a report from an input the mode does not use changes
    // nothing.
    if (inputCounts && device == m_inputDevice)
        setDeviceBufferFrames(m_inputDevice->bufferSizeFrames());
    else if (device && device == m_outputDevice)
        setDeviceBufferFrames(m_outputDevice->bufferSizeFrames());
}

// A missing device sets no limit. With input 64 to 4096 and output 64 to 2048, a request for 3000
// passes both minimums and the input's maximum, then comes back as 2048.
uint32_t CVLTimeStretchAudioPlayer::deviceBufferFramesClamp(uint32_t frames) const
{
    const auto rangeOf = [](const std::shared_ptr<CVLAudioDevice> &d) {
        return d ? d->bufferSizeRange() : std::array<double, 2>{0, 0};
    };
    const auto in = rangeOf(m_inputDevice), out = rangeOf(m_outputDevice);
    if (m_inputDevice && frames < uint32_t(in[0]))
        return uint32_t(in[0]);
    if (m_outputDevice && frames < uint32_t(out[0]))
        return uint32_t(out[0]);
    if (m_inputDevice && frames > uint32_t(in[1]))
        return uint32_t(in[1]);
    if (m_outputDevice && frames > uint32_t(out[1]))
        return uint32_t(out[1]);
    return frames;
}

void CVLTimeStretchAudioPlayer::setDeviceBufferFrames(uint32_t frames)
{
    frames = deviceBufferFramesClamp(frames);
    // A size new to the player may already be the devices' own (set from
    // elsewhere, and followed here): their running streams still need it.
    bool changed = frames != m_deviceBufferFrames;
    if (changed) {
        willChangeValueForKey(Keys::deviceBufferFrames);
        // Stored before the devices are set, so that an observer called by their change compares
        // against the new size.
        m_deviceBufferFrames = frames;
        didChangeValueForKey(Keys::deviceBufferFrames);
    }
    if (inputFollowsIn(m_mode) && m_inputDevice && m_inputDevice->bufferSizeFrames() != frames) {
        m_inputDevice->setBufferSizeFrames(frames);
        changed = true;
    }
    if (m_outputDevice && m_outputDevice->bufferSizeFrames() != frames) {
        m_outputDevice->setBufferSizeFrames(frames);
        changed = true;
    }
    // Streams take a new size when they start: a running graph starts again,
    // and the devices then say what is in force.
    if (changed && graphRunning(m_currentAudioGraph)) {
        restart();
        // The braces copy both shared pointers, so the devices outlive the loop even if a
        // notification replaces a member.
        for (const auto &device : {m_inputDevice, m_outputDevice})
            if (device)
                // a size that cannot be read keeps its last value
                (void)device->retrieveBufferSizeAndNotify(true);
    }
}

// A 0 in the table means no size was chosen for the mode, which then uses the current one: with
// 512 in force, an empty slot answers 512. PlaybackAlwaysOn and modes outside the table do the
// same.
uint32_t CVLTimeStretchAudioPlayer::deviceBufferFramesForMode(CVLPlayerMode requested) const
{
    const int mode = toStored(requested);
    if (mode >= 0 && mode < int(m_deviceBufferFramesPerMode.size()) && requested != CVLPlayerMode::PlaybackAlwaysOn &&
        m_deviceBufferFramesPerMode[size_t(mode)] != 0)
        return m_deviceBufferFramesPerMode[size_t(mode)];
    return m_deviceBufferFrames;
}

void CVLTimeStretchAudioPlayer::setDeviceBufferFramesForMode(uint32_t frames, CVLPlayerMode requested)
{
    const int mode = toStored(requested);
    if (requested == CVLPlayerMode::PlaybackAlwaysOn || mode < 0 || mode >= int(m_deviceBufferFramesPerMode.size()))
        return;
    frames = deviceBufferFramesClamp(frames);
    // Compared with the size in effect, not the slot: an empty slot stays empty when the request
    // equals the current size.
    if (frames == deviceBufferFramesForMode(requested))
        return;
    m_deviceBufferFramesPerMode[size_t(mode)] = frames;
    // A size for another mode only waits in its slot.
    if (requested == m_mode)
        setupDeviceBufferFramesForCurrentMode();
}

// Reads m_mode, so a mode change must store the new mode first. The slot's size is clamped again
// on the way, as the devices may have changed since it was stored.
void CVLTimeStretchAudioPlayer::setupDeviceBufferFramesForCurrentMode()
{
    setDeviceBufferFrames(deviceBufferFramesForMode(m_mode));
}
