#pragma once
// One band of an equalizer while the program runs: the live mirror of one
// stored band. It keeps the band's values and their ranges, validates and
// clamps every change, writes accepted changes back to the stored band (which
// announces them), re-reads the stored band when it changes from elsewhere,
// and owns the band's in-process filter.
//
// The audio thread reads only the bypass flag and the filter through
// eqFilterReset and eqFilterProcess. A filter replaced on a type change is
// published atomically; the old one is kept until the owner, once the audio
// thread has left the band, calls releaseRetiredFilters.
#include "CVLDspFilter.h"
#include "CVLEqualizerTypes.h"
#include "Object.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <vector>

class CVLEqualizerFilter;
class CVLEqualizerFilterData;
class CVLKeyValueObserver;

// What a band asks of its equalizer.
class CVLEqualizerDataSource {
public:
    virtual ~CVLEqualizerDataSource() = default;
    virtual double equalizerSampleRate() const = 0;
    virtual CVLRange equalizerGainRange() const = 0;
    // The frequencies between which the band must stay.
    virtual CVLRange equalizerFrequencyOfNeighbors(const CVLEqualizerFilter &band) const = 0;
    // The frequencies the whole equalizer covers.
    virtual CVLRange equalizerFrequencyRange() const = 0;
    virtual bool equalizerBypassed() const = 0;
};

// Change bits.
inline constexpr uint32_t CVLEqualizerFilterChangeBypass = 0x1;
inline constexpr uint32_t CVLEqualizerFilterChangeType = 0x2;
inline constexpr uint32_t CVLEqualizerFilterChangeFrequency = 0x4;
inline constexpr uint32_t CVLEqualizerFilterChangeBandwidth = 0x8;
inline constexpr uint32_t CVLEqualizerFilterChangeGain = 0x40;
inline constexpr uint32_t CVLEqualizerFilterChangeResonance = 0x80;
inline constexpr uint32_t CVLEqualizerFilterChangeLock = 0x100;
inline constexpr uint32_t CVLEqualizerFilterChangeBandwidthUnits = 0x200;
inline constexpr uint32_t CVLEqualizerFilterChangeAll = 0xFFFFFFFF;

enum CVLEqualizerBandwidthBase : int32_t {
    CVLEqualizerBandwidthBaseLinear = 0,
    CVLEqualizerBandwidthBaseOctave = 1,
};

// Justification of a type: 1 left, 2 right, 0 centre (also for any other number).
CVLEqualizerFilterJustification eqFilterTypeJustification(int type);

class CVLEqualizerFilter : public pf::Object, public CVLDspFilterParent {
public:
    static constexpr uint64_t kNotFound = ~uint64_t(0);
    static constexpr CVLRange kDefaultFrequencyRange{20, 48000};
    static constexpr CVLRange kDefaultGainRange{-24, 24};
    static constexpr double kDefaultSampleRate = 44100;

    CVLEqualizerFilter();
    ~CVLEqualizerFilter() override;

    // A band mirroring a stored band, then bound to its equalizer.
    static std::shared_ptr<CVLEqualizerFilter> filterWithFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data,
                                                                    CVLEqualizerDataSource *dataSource);
    // A band made from a band dictionary alone (preset pictures): set up for
    // its type, so that it draws its curve; nothing is stored or announced.
    static std::shared_ptr<CVLEqualizerFilter> filterFromPList(const QVariant &dictionary,
                                                               CVLEqualizerDataSource *dataSource);

    // ---- binding ----
    bool changeFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data, bool notify);
    // Announced inside.
    void setFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data) { (void)changeFilterData(data, true); }
    std::shared_ptr<CVLEqualizerFilterData> filterData() const { return m_filterData; }
    void setDataSource(CVLEqualizerDataSource *dataSource, bool notify = true);
    CVLEqualizerDataSource *dataSource() const { return m_dataSource; }
    uint64_t index() const { return m_index; }
    void setIndex(uint64_t index);

    // ---- values ----
    int type() const { return m_type; }
    double frequency() const override { return m_frequency; }
    double bandwidthHz() const override { return m_bandwidthHz; }
    double octaves() const override { return m_octaves; }
    double q() const { return m_q; }
    double bandwidth() const { return m_bandwidth; }
    int bandwidthUnits() const { return m_bandwidthUnits; }
    int bandwidthBase() const { return m_bandwidthBase; }
    bool bandwidthSymmetric() const { return m_bandwidthSymmetric; }
    double gain() const override { return m_gain; }
    double resonance() const override { return m_resonance; }
    bool bypass() const { return m_bypass.load(std::memory_order_relaxed); }
    bool frequencyLocked() const { return m_frequencyLocked; }
    bool bandwidthLocked() const { return m_bandwidthLocked; }
    bool gainLocked() const { return m_gainLocked; }
    bool resonanceLocked() const { return m_resonanceLocked; }
    double sampleRate() const override;
    CVLRange gainRange() const override { return m_gainRange; }
    CVLRange resonanceRange() const { return m_resonanceRange; }
    CVLRange frequencyRange() const { return m_frequencyRange; }
    CVLRange bandwidthRange() const { return m_bandwidthRange; }
    CVLRange bandwidthHzRange() const { return m_bandwidthHzRange; }
    CVLRange octavesRange() const { return m_octavesRange; }
    CVLRange qRange() const { return m_qRange; }
    CVLEqualizerFilterJustification justification() const { return eqFilterTypeJustification(m_type); }
    bool bandwidthSupported() const { return bandwidthSupportedForType(m_type); }
    bool gainSupported() const { return gainSupportedForType(m_type); }
    bool resonanceSupported() const { return resonanceSupportedForType(m_type); }
    static bool bandwidthSupportedForType(int type);
    static bool gainSupportedForType(int type);
    static bool resonanceSupportedForType(int type);
    int numberOfParameters() const;
    // The in-process filter of the current type; none for Band Pass and unknown types.
    CVLDspFilter *dspFilter() const { return m_dspFilter.load(std::memory_order_acquire); }

    // ---- changes: each answers the change bits it applied ----
    uint32_t changeFrequencyBandwidth(double hz, double bandwidthHz, bool notify = true);
    uint32_t changeFrequencyOctaves(double hz, double octaves, bool notify = true);
    uint32_t changeGain(double gain, bool notify = true);
    uint32_t changeResonance(double resonance, bool notify = true);
    uint32_t changeFrequency(double hz);
    uint32_t changeBandwidthHz(double bandwidthHz) { return changeFrequencyBandwidth(m_frequency, bandwidthHz); }
    uint32_t changeOctaves(double octaves) { return changeFrequencyOctaves(m_frequency, octaves); }
    bool changeQ(double q);
    bool changeBypass(bool bypass);
    bool changeFrequencyLocked(bool locked);
    bool changeBandwidthLocked(bool locked);
    bool changeGainLocked(bool locked);
    bool changeResonanceLocked(bool locked);
    bool changeBandwidthUnits(int units);

    // Setters: the matching change; a value asked for that ends unchanged
    // still announces its key, so that controls showing it redraw.
    void setFrequency(double hz);
    void setBandwidthHz(double bandwidthHz);
    void setOctaves(double octaves);
    void setQ(double q);
    void setBandwidth(double bandwidth);
    void setGain(double gain) { (void)changeGain(gain, true); } // setters answer nothing
    void setResonance(double resonance) { (void)changeResonance(resonance, true); }
    void setFrequencyAndBandwidthHz(double hz, double bandwidthHz);
    void setFrequencyAndOctaves(double hz, double octaves);
    void setBypass(bool bypass) { (void)changeBypass(bypass); } // setters answer nothing
    void setBandwidthUnits(int units) { (void)changeBandwidthUnits(units); }
    void setBandwidthSymmetric(bool symmetric);

    // Reads the stored band's values named by the change bits.
    void updateWithChanges(uint32_t changes);

    // ---- conversions on the band's justification and base ----
    CVLRange frequencyRangeForFrequencyBandwidth(double hz, double bandwidthHz) const;
    CVLRange frequencyRangeForFrequencyOctaves(double hz, double octaves) const;
    CVLRange octavesRangeForFrequencyOctaves(double log2Hz, double octaves) const;
    double bandwidthForFrequencyOctaves(double hz, double octaves) const;
    double octavesForFrequencyBandwidth(double hz, double bandwidthHz) const;
    static double qForFrequencyBandwidth(double hz, double bandwidthHz) { return hz / bandwidthHz; }
    static double bandwidthForFrequencyQ(double hz, double q) { return hz / q; }
    double frequencyForFrequencyRange(CVLRange range) const;
    double frequencyOctavesForOctavesRange(CVLRange range) const;
    CVLRange frequenciesUsed() const;
    CVLRange bandwidthRangeForFrequency(double hz) const;
    static CVLRange octavesRangeForFrequency(double) { return {0.05, 5}; }

    // Response in dB for the graph: 0 when bypassed or without a filter.
    double frequencyResponse(double hz) const;

    // Filters kept since a type change, freed once the audio thread has left the band.
    void releaseRetiredFilters();

    // ---- steps, defaults and names ----
    double frequencyIncrement() const { return m_frequencyIncrement; }
    double frequencyDecrement() const { return m_frequencyDecrement; }
    double bandwidthIncrement() const { return m_bandwidthIncrement; }
    double bandwidthDecrement() const { return m_bandwidthDecrement; }
    double gainIncrement() const { return m_gainIncrement; }
    double gainDecrement() const { return m_gainDecrement; }
    double resonanceIncrement() const { return m_resonanceIncrement; }
    double resonanceDecrement() const { return m_resonanceDecrement; }
    double frequencyDefault() const { return m_frequencyDefault; }
    double bandwidthDefault() const { return m_bandwidthDefault; }
    double gainDefault() const { return m_gainDefault; }
    double resonanceDefault() const { return m_resonanceDefault; }
    // Frequency steps (also the Hz bandwidth's): the increment of a value at
    // least a threshold, the decrement of a value above it.
    static double frequencyIncrementForFrequency(double hz);
    static double frequencyDecrementForFrequency(double hz);
    static double qIncrementForQ(double q);
    static double qDecrementForQ(double q);
    static double gainIncrementForGain(double gain);
    static double gainDecrementForGain(double gain);
    // The next multiple of the step above (below) the value, skipping one
    // less than a quarter step away.
    static double steppedValue(double value, double step, bool up);
    // Steps frequency, bandwidth, gain or resonance once, through its setter;
    // a parameter the type does not have stays.
    void parameterIncrease(int parameter, bool increase);
    // The band at this place of the basis preset: the source of the defaults.
    void setPresetFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data);
    std::shared_ptr<CVLEqualizerFilterData> presetFilterData() const { return m_presetFilterData; }
    QString name() const { return m_name; }
    QString nameBypassed() const { return m_nameBypassed; }

    // ---- the band as the N-band unit sees it ----
    // A type outside the list reaches the unit as a bypassed Parametric band.
    float auType() const;
    float auFrequency() const { return float(m_frequency); }
    // Octaves for the types with a width, the resonance for the resonant ones, else 0.
    float auBandwidth() const;
    float auGain() const { return float(m_gain); }
    // 1 when the band or the whole equalizer is bypassed (or the type is none).
    float auBypass() const;
    void setAuFrequency(float hz) { setFrequency(hz); }
    void setAuBandwidth(float value);
    void setAuGain(float gain) { setGain(gain); }
    void setAuBypass(float value) { setBypass(value != 0); }
    static constexpr uint64_t kAuNothingSent = 0xFFFFFFFF;
    uint64_t auPreviousIndex() const { return m_auPreviousIndex; }
    float auPreviousType() const { return m_auPrevious[0]; }
    float auPreviousFrequency() const { return m_auPrevious[1]; }
    float auPreviousBandwidth() const { return m_auPrevious[2]; }
    float auPreviousGain() const { return m_auPrevious[3]; }
    float auPreviousBypass() const { return m_auPrevious[4]; }
    // The next build sends all five parameters.
    void auResetPreviousParameterValues() { m_auPreviousIndex = kAuNothingSent; }
    // How many of the five parameters the next build sends.
    [[nodiscard]] uint64_t auNumberOfParametersChanged() const;
    // Write the changed parameters into `events` (at most `size`): the
    // number written, -22 without room at all, -28 when the room ran out.
    [[nodiscard]] int auImmediateParameterEvents(pf::AudioUnitParameterEvent *events, uint32_t size,
                                                 uint32_t bufferOffset);
    [[nodiscard]] int auRampedParameterEvents(pf::AudioUnitParameterEvent *events, uint32_t size,
                                              uint32_t startBufferOffset, uint32_t durationInFrames);
    [[nodiscard]] int parameterEvents(uint32_t eventType, pf::AudioUnitParameterEvent *events, uint32_t size,
                                      uint32_t offset, uint32_t duration);

    // ---- texts ----
    static QString parameterToString(int parameter);
    static QString parameterToShortString(int parameter);
    static QString parameterToString(int parameter, bool abbreviated);
    static QString parameterToFirstLetter(int parameter);
    static QString parameterToUnits(int parameter);
    static QString parameterToDetail(int parameter);
    static int parameterForChanges(uint32_t changes);
    static QString typeToString(int type);
    static QString typeToDetail(int type);
    // The value with its units, in thousands with "k" from 1000 on, with
    // fewer decimals the larger it is.
    static QString formattedValue(double value, int parameter, const QString &prefix = {});

private:
    friend void eqFilterReset(CVLEqualizerFilter *band);
    friend void eqFilterProcess(CVLEqualizerFilter *band, pf::AudioBufferList *list, uint32_t frames);

    void setup();
    void setupForType();
    void replaceDspFilter();
    void announce(const char *key);
    void calculateFrequencyRange(CVLRange neighbours);
    void calculateBandwidthRanges(CVLRange neighbours);
    CVLRange neighbours() const;
    void rangesAfterChange(uint32_t changes);
    void writeToStore(uint32_t changes, bool notify);
    void tellFilter();

    void doSetFrequency(double v);
    void doSetBandwidthHz(double v);
    void doSetOctaves(double v);
    void doSetQ(double v);
    void doSetGain(double v);
    void doSetResonance(double v);
    void doSetBandwidthUnits(int units);
    void copyBandwidthOfUnits();
    // Stores and announces a value that differs.
    // Sets a changed value and announces it.
    template <class T> void assign(T &field, T value, const char *key)
    {
        if (field == value)
            return;
        willChangeValueForKey(QLatin1String(key));
        field = value;
        didChangeValueForKey(QLatin1String(key));
    }
    // The same, answering whether the value changed.
    template <class T> [[nodiscard]] bool store(T &field, T value, const char *key)
    {
        if (field == value)
            return false;
        assign(field, value, key);
        return true;
    }
    bool changeLock(bool &field, bool locked, const char *key, uint32_t valueBit);
    void frequencyStepsChanged();
    void bandwidthStepsChanged();
    void gainStepsChanged();
    void bandwidthDefaultChanged();
    void namesChanged();

    std::shared_ptr<CVLEqualizerFilterData> m_filterData;
    std::shared_ptr<CVLKeyValueObserver> m_indexObservation;
    CVLEqualizerDataSource *m_dataSource = nullptr;
    uint64_t m_index = kNotFound;
    int m_type = CVLEqualizerFilterTypeParametric;
    double m_frequency = 0, m_bandwidthHz = 0, m_octaves = 0, m_q = 0, m_bandwidth = 0, m_gain = 0, m_resonance = 0;
    int m_bandwidthUnits = CVLEqualizerBandwidthUnitsHz;
    int m_bandwidthBase = CVLEqualizerBandwidthBaseLinear;
    bool m_bandwidthSymmetric = false;
    bool m_bandwidthIgnoreFreqOfNeighbors = true;
    std::atomic<bool> m_bypass{false};
    bool m_frequencyLocked = false, m_bandwidthLocked = false, m_gainLocked = false, m_resonanceLocked = false;
    CVLRange m_frequencyRange = kDefaultFrequencyRange, m_bandwidthRange, m_bandwidthHzRange, m_octavesRange, m_qRange,
             m_gainRange = kDefaultGainRange, m_resonanceRange = kCVLEqualizerResonanceRange;

    double m_frequencyIncrement = 0, m_frequencyDecrement = 0, m_bandwidthIncrement = 0, m_bandwidthDecrement = 0,
           m_gainIncrement = 0, m_gainDecrement = 0, m_resonanceIncrement = 0.5, m_resonanceDecrement = 0.5;
    double m_frequencyDefault = 0, m_bandwidthDefault = 0, m_gainDefault = 0, m_resonanceDefault = 0;
    std::shared_ptr<CVLEqualizerFilterData> m_presetFilterData;
    QString m_name, m_nameBypassed;

    uint64_t m_auPreviousIndex = kAuNothingSent;
    float m_auPrevious[5] = {};

    std::unique_ptr<CVLDspFilter> m_ownedFilter;
    std::atomic<CVLDspFilter *> m_dspFilter{nullptr};
    std::vector<std::unique_ptr<CVLDspFilter>> m_retiredFilters;
};

// Audio thread: no lock, no allocation, no messaging.
void eqFilterReset(CVLEqualizerFilter *band);
void eqFilterProcess(CVLEqualizerFilter *band, pf::AudioBufferList *list, uint32_t frames);
