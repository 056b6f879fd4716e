#pragma once
// The panel's world in a test: a provider whose song, effect and player status
// the test sets, and an effect that records what it is handed and serves a
// scope histogram the test feeds through the real ring.
#include "CVLPlaybackParams.h"
#include "MacStereoSeparationProvider.h"
#include "MacStereoSeparationViewController.h"
#include "PXScopeRing.h"
#include "PXStereoSeparation.h"
#include "StoreRecordFixture.h"

#include <QImage>
#include <QPainter>
#include <QStringList>

#include <vector>

namespace stereopaneltest {

class RecordingEffect : public PXStereoSeparation {
public:
    static constexpr uint32_t kCells = 31 * 31;

    // "name=value" for every setter call, in order.
    QStringList calls;
    // What a render thread would hand over: one whole frame into the ring.
    void feed(const std::vector<float> &frame) { (void)m_ring.publish(frame.data()); } // a full ring skips it

    const float *getScopeData() override
    {
        (void)m_ring.drainNewest(m_scope.data()); // nothing new keeps the last frame
        return m_scope.data();
    }
    uint32_t getVisualizationNumFreqBins() const override { return 31; }
    uint32_t getVisualizationNumPanBins() const override { return 31; }
    void reset() override { calls << QStringLiteral("reset"); }
    void setMute(bool v) override
    {
        m_mute = v;
        record("mute", float(v));
    }
    bool mute() const override { return m_mute; }
    void setBypass(bool v) override
    {
        m_bypass = v;
        record("bypass", float(v));
    }
    bool bypass() const override { return m_bypass; }
    void setAttenuation(float v) override
    {
        m_attenuation = v;
        record("attenuation", float(v));
    }
    float attenuation() const override { return m_attenuation; }
    void setPanCenter(float v) override
    {
        m_panCenter = v;
        record("panCenter", float(v));
    }
    float panCenter() const override { return m_panCenter; }
    void setPanWidth(float v) override
    {
        m_panWidth = v;
        record("panWidth", float(v));
    }
    float panWidth() const override { return m_panWidth; }
    void setLowFreq(float v) override
    {
        m_lowFreq = v;
        record("lowFreq", float(v));
    }
    float lowFreq() const override { return m_lowFreq; }
    void setHighFreq(float v) override
    {
        m_highFreq = v;
        record("highFreq", float(v));
    }
    float highFreq() const override { return m_highFreq; }
    void setSampleRate(double) override {}
    double sampleRate() const override { return 44100; }
    uint32_t primingFrames() const override { return 0; }
    uint32_t heldFrames() const override { return 0; }
    bool process(float *, uint32_t) override { return true; }

    // The names of the calls alone, in order.
    QStringList names() const
    {
        QStringList out;
        for (const QString &c : calls)
            out << c.section(QLatin1Char('='), 0, 0);
        return out;
    }

private:
    void record(const char *name, float value)
    {
        calls << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(double(value));
    }

    PXScopeRing m_ring{kCells};
    std::vector<float> m_scope = std::vector<float>(kCells, 0.0f);
    bool m_mute = true, m_bypass = true;
    float m_attenuation = 1, m_panCenter = 0.5f, m_panWidth = 0.4f, m_lowFreq = 0, m_highFreq = 20000;
};

class FakeProvider : public MacStereoSeparationProvider {
public:
    std::shared_ptr<CVLPlaybackParams> params;
    std::shared_ptr<RecordingEffect> effect = std::make_shared<RecordingEffect>();
    int status = 0;

    std::shared_ptr<CVLPlaybackParams> stereoSeparationPlaybackParams() override { return params; }
    std::shared_ptr<PXStereoSeparation> stereoSeparationEffect() override { return effect; }
    int playerStatus() override { return status; }
    std::shared_ptr<void> observe(Observer observer) override
    {
        auto held = std::make_shared<Observer>(std::move(observer));
        m_observers.push_back(held);
        return held;
    }
    // Tells every observer still held.
    void announce(Change change)
    {
        for (const auto &weak : m_observers)
            if (const auto observer = weak.lock())
                (*observer)(change);
    }

private:
    std::vector<std::weak_ptr<Observer>> m_observers;
};

// A song's stored set with the panel's usual starting values.
inline std::shared_ptr<CVLPlaybackParams> songParams(recordtest::Store &store, float centre = 0.5f, float width = 0.4f,
                                                     float low = 100.0f, float high = 1000.0f, bool mute = true,
                                                     bool bypass = false)
{
    auto params = store.insert<CVLPlaybackParams>();
    params->setStereoSeparationAttenuationAsFloat(1.0f);
    params->setStereoSeparationPanCenterAsFloat(centre);
    params->setStereoSeparationPanWidthAsFloat(width);
    params->setStereoSeparationHighFreqAsFloat(high);
    params->setStereoSeparationLowFreqAsFloat(low);
    params->setStereoSeparationMuteAsBool(mute);
    params->setStereoSeparationBypassAsBool(bypass);
    return params;
}

// The scope drawn at a pixel ratio, as it paints itself.
inline QImage render(MacStereoScope &scope, qreal ratio)
{
    QImage image(scope.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    scope.paintScope(painter);
    painter.end();
    return image;
}

// The pixel under a point given in the scope's y-up points.
inline QColor pixelAt(const QImage &image, double x, double yUp, double height)
{
    const qreal r = image.devicePixelRatio();
    return image.pixelColor(int(x * r), int((height - yUp) * r));
}

} // namespace stereopaneltest
