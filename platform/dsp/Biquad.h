#pragma once
// Biquad filter designs (Butterworth of low order and the cookbook "RBJ"
// shapes), realised as cascades of second-order sections in direct form II.
//
// A Filter holds one design for up to two channels. Its parameters are an
// indexed array like the design's parameter list (see parameterInfo); setting
// them recomputes the coefficients. process() and reset() allocate nothing,
// take no lock and may run on an audio thread while another thread sets
// parameters. Coefficients go through three sets: the writer fills its own
// spare set and publishes it, and the audio thread takes the latest published
// set at the start of a render call. Neither side ever writes a set the other
// may be reading, however many changes fall inside one render call.
// Parameter writers (setParameters, setParameter, copies) and the readers of
// parameter() and response() are one side: the owner keeps them on one
// thread or serialises them.
#include <atomic>
#include <complex>
#include <cstdint>

namespace pf::dsp {

struct BiquadCoefficients {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // Complex response at a frequency given as a fraction of the sample rate.
    std::complex<double> response(double normalizedFrequency) const;
};

enum class Design {
    ButterworthLowPass,   // 0 sample rate, 1 order, 2 cut-off Hz
    ButterworthHighPass,  // as low pass
    ButterworthBandPass,  // 0 sample rate, 1 order, 2 centre Hz, 3 bandwidth Hz
    ButterworthBandStop,  // as band pass
    ButterworthLowShelf,  // 0 sample rate, 1 order, 2 cut-off Hz, 3 gain dB
    ButterworthHighShelf, // as low shelf
    ButterworthBandShelf, // 0 sample rate, 1 order, 2 centre Hz, 3 bandwidth Hz, 4 gain dB
    RbjLowPass,           // 0 sample rate, 1 cut-off Hz, 2 Q
    RbjHighPass,          // as low pass
    RbjBandPass,          // 0 sample rate, 1 centre Hz, 2 bandwidth octaves (0 dB peak)
    RbjBandStop,          // as band pass
    RbjPeak,              // 0 sample rate, 1 centre Hz, 2 gain dB, 3 bandwidth octaves
    RbjLowShelf,          // 0 sample rate, 1 frequency Hz, 2 gain dB, 3 slope
    RbjHighShelf,         // as low shelf
};

struct ParameterInfo {
    const char *name = "";
    double minimum = 0;
    double maximum = 0;
    double defaultValue = 0;
};

constexpr int kMaxParameters = 8;
constexpr int kMaxStages = 4;
constexpr int kMaxOrder = 4;

int parameterCount(Design design);
// The range a design accepts for each parameter; an index beyond the count
// answers an empty info with name "".
ParameterInfo parameterInfo(Design design, int index);
const char *designName(Design design);

// Computes the sections of a design for the given (clamped) parameters;
// answers the number of sections written (at most kMaxStages).
int designSections(Design design, const double *parameters, BiquadCoefficients *sections);

class Filter {
public:
    explicit Filter(Design design, int channels = 2);
    // Copies take the coefficients and the delay lines (not on an audio thread).
    Filter(const Filter &other);
    Filter &operator=(const Filter &other);

    Design design() const { return m_design; }
    int channels() const { return m_channels; }

    // Takes kMaxParameters values (the ones past the design's count are
    // ignored); each is clamped into its range.
    void setParameters(const double *parameters);
    void setParameter(int index, double value);
    double parameter(int index) const;

    std::complex<double> response(double normalizedFrequency) const;
    // Magnitude in dB at a frequency in Hz, at the filter's sample rate.
    double responseDb(double hz) const;

    // Clears the delay lines (audio thread).
    void reset();
    // Filters frames of each channel in place; a null channel is skipped.
    void process(int frames, float *const *channels);
    void process(int frames, float *left, float *right)
    {
        float *ch[2] = {left, right};
        process(frames, ch);
    }

private:
    struct Set {
        BiquadCoefficients sections[kMaxStages];
        int count = 0;
    };
    // The published set's index, with kFresh while the audio thread has not taken it.
    static constexpr int kFresh = 4;
    void recompute();
    // Audio thread: the set to filter with, taking a newly published one.
    const Set &renderSet();

    Design m_design;
    int m_channels;
    double m_parameters[kMaxParameters] = {};
    Set m_sets[3];
    int m_writing = 2; // writer's side only
    int m_latest = 0;  // writer's side: the set last published
    std::atomic<int> m_published{1};
    int m_rendering = 0; // audio thread only
    double m_state[2][kMaxStages][2] = {};
};

} // namespace pf::dsp
