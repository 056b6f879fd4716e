/*
 * Tests the biquad filter designs in two ways: by the response a filter computes for itself and by
 * the level of sines really run through it. One helper builds a filter from a list of parameters,
 * the first being the sample rate; the others give levels in dB, asked of the filter, measured
 * from its output or worked out from the Butterworth formula. The tests hold the computed response
 * to known values, then the processed sound to the computed response. The rest covers pole
 * positions, parameter limits and reset.
 */
#include "Biquad.h"
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace pf::dsp;

namespace {
constexpr double kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

double db(const Filter &f, double hz)
{
    return f.responseDb(hz);
}

Filter make(Design d, std::initializer_list<double> values)
{
    Filter f(d);
    // Values beyond those listed stay zero, and the list may hold no more than kMaxParameters.
    double p[kMaxParameters] = {};
    int i = 0;
    for (double v : values)
        p[i++] = v;
    f.setParameters(p);
    return f;
}

// Steady-state amplitude of a sine after the filter, in dB.
double measuredDb(Filter &f, double hz)
{
    // One second of sound, of which the second half is measured. At the frequencies the tests use,
    // that half holds complete cycles, 50 of them at 100 Hz, so the RMS has no error from a cut
    // cycle.
    const int n = 44100;
    std::vector<float> l(n), r(n);
    for (int i = 0; i < n; ++i)
        l[i] = r[i] = float(0.5 * std::sin(2 * kPi * hz * i / kRate));
    // The tests measure one filter at several frequencies in turn; the history of the last sine
    // must not run into this one.
    f.reset();
    f.process(n, l.data(), r.data());
    double sum = 0;
    const int from = n / 2;
    for (int i = from; i < n; ++i)
        sum += double(l[i]) * l[i];
    const double rms = std::sqrt(sum / (n - from));
    // An untouched sine has an RMS of 0.5 / sqrt(2), about 0.354, which is therefore 0 dB.
    return 20 * std::log10(rms / (0.5 / std::sqrt(2.0)));
}

// Digital Butterworth of order n through the bilinear transform.
double butterworthLowPassDb(double hz, double cutoff, int n)
{
    // The tangents are the frequency warping of the bilinear transform. At the cut-off the ratio
    // is 1 for every order, which gives -10 * log10(2) = -3.0103 dB.
    const double ratio = std::tan(kPi * hz / kRate) / std::tan(kPi * cutoff / kRate);
    return -10 * std::log10(1 + std::pow(ratio, 2 * n));
}
} // namespace

TEST(Biquad, ButterworthPassFiltersFollowTheButterworthMagnitude)
{
    for (int order = 1; order <= 4; ++order) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        const Filter lp = make(Design::ButterworthLowPass, {kRate, double(order), 1000});
        const Filter hp = make(Design::ButterworthHighPass, {kRate, double(order), 1000});
        for (double hz : {20.0, 200.0, 700.0, 1000.0, 1500.0, 5000.0, 15000.0}) {
            EXPECT_NEAR(db(lp, hz), butterworthLowPassDb(hz, 1000, order), 1e-6) << order << " " << hz;
            // A high pass mirrors the low pass around the cut-off in the warped domain.
            const double mirror =
                std::tan(kPi * 1000 / kRate) * std::tan(kPi * 1000 / kRate) / std::tan(kPi * hz / kRate);
            // The arctangent undoes the warping to get back to hertz: 1000 Hz mirrors onto itself
            // and 20 Hz onto about 18.2 kHz.
            const double mirroredHz = std::atan(mirror) * kRate / kPi;
            EXPECT_NEAR(db(hp, hz), butterworthLowPassDb(mirroredHz, 1000, order), 1e-6) << order << " " << hz;
        }
        EXPECT_NEAR(db(lp, 1000), -3.0103, 1e-3);
    }
}

TEST(Biquad, DesignsHitTheirDefiningPoints)
{
    struct Case {
        Design design;
        std::initializer_list<double> params;
        double hz;
        double expectDb;
    };
    // Band edges for centre 1000 Hz and width 400 Hz: the geometric-mean pair.
    const double f1 = -200 + std::sqrt(200.0 * 200 + 1000.0 * 1000), f2 = f1 + 400;
    // f1 is about 819.8 Hz and f2 about 1219.8 Hz, with 1000 squared as their product. A shelf has
    // half its dB gain at its cut-off, so 12 gives 6. 1 Hz and 22049 Hz come close to the ends of
    // the spectrum, 0 and 22050 Hz.
    const Case cases[] = {
        {Design::ButterworthBandPass, {kRate, 2, 1000, 400}, 1000, 0},
        {Design::ButterworthBandPass, {kRate, 2, 1000, 400}, f1, -3.0103},
        {Design::ButterworthBandPass, {kRate, 2, 1000, 400}, f2, -3.0103},
        {Design::ButterworthBandStop, {kRate, 2, 1000, 400}, f1, -3.0103},
        {Design::ButterworthBandStop, {kRate, 2, 1000, 400}, 20, 0},
        {Design::ButterworthLowShelf, {kRate, 2, 500, 12}, 1, 12},
        {Design::ButterworthLowShelf, {kRate, 2, 500, 12}, 500, 6},
        {Design::ButterworthLowShelf, {kRate, 2, 500, 12}, 22049, 0},
        {Design::ButterworthHighShelf, {kRate, 2, 4000, -9}, 1, 0},
        {Design::ButterworthHighShelf, {kRate, 2, 4000, -9}, 4000, -4.5},
        {Design::ButterworthHighShelf, {kRate, 2, 4000, -9}, 22049, -9},
        {Design::ButterworthBandShelf, {kRate, 2, 1000, 400, 10}, 1000, 10},
        {Design::ButterworthBandShelf, {kRate, 2, 1000, 400, 10}, f1, 5},
        {Design::ButterworthBandShelf, {kRate, 2, 1000, 400, 10}, 20, 0},
        {Design::RbjLowPass, {kRate, 2000, 4}, 2000, 20 * std::log10(4.0)},
        {Design::RbjLowPass, {kRate, 2000, 0.7071}, 1, 0},
        {Design::RbjHighPass, {kRate, 2000, 2}, 2000, 20 * std::log10(2.0)},
        {Design::RbjBandPass, {kRate, 3000, 1}, 3000, 0},
        {Design::RbjPeak, {kRate, 3000, -8, 1}, 3000, -8},
        {Design::RbjPeak, {kRate, 3000, 6, 1}, 3000 / std::sqrt(2.0), 3},
        {Design::RbjLowShelf, {kRate, 300, 9, 1}, 1, 9},
        {Design::RbjLowShelf, {kRate, 300, 9, 1}, 300, 4.5},
        {Design::RbjHighShelf, {kRate, 5000, -6, 0.5}, 5000, -3},
        {Design::RbjHighShelf, {kRate, 5000, -6, 0.5}, 22049, -6},
    };
    for (const Case &c : cases) {
        const Filter f = make(c.design, c.params);
        EXPECT_NEAR(db(f, c.hz), c.expectDb, 0.05) << designName(c.design) << " at " << c.hz;
    }
    // The notch and band stop reach deep at their centres.
    EXPECT_LT(db(make(Design::RbjBandStop, {kRate, 3000, 1}), 3000), -80);
    EXPECT_LT(db(make(Design::ButterworthBandStop, {kRate, 2, 1000, 400}), 1000), -80);
}

TEST(Biquad, ProcessingMatchesTheDesignedResponse)
{
    Filter peak = make(Design::RbjPeak, {kRate, 1000, 9, 0.7});
    Filter shelf = make(Design::ButterworthBandShelf, {kRate, 2, 2000, 1000, -12});
    Filter lp = make(Design::ButterworthLowPass, {kRate, 4, 800});
    for (double hz : {100.0, 700.0, 1000.0, 2000.0, 6000.0}) {
        EXPECT_NEAR(measuredDb(peak, hz), peak.responseDb(hz), 0.02) << hz;
        EXPECT_NEAR(measuredDb(shelf, hz), shelf.responseDb(hz), 0.02) << hz;
        // Leaves out the 6000 Hz sine, which this low pass cuts by about 72 dB; 0.02 dB would be
        // too fine a tolerance for so faint a rest.
        if (lp.responseDb(hz) > -60) {
            EXPECT_NEAR(measuredDb(lp, hz), lp.responseDb(hz), 0.02) << hz;
        }
    }
}

TEST(Biquad, EveryDesignStaysStableAcrossItsRanges)
{
    std::mt19937 rng(7);
    const Design designs[] = {Design::ButterworthLowPass,   Design::ButterworthHighPass, Design::ButterworthBandPass,
                              Design::ButterworthBandStop,  Design::ButterworthLowShelf, Design::ButterworthHighShelf,
                              Design::ButterworthBandShelf, Design::RbjLowPass,          Design::RbjHighPass,
                              Design::RbjBandPass,          Design::RbjBandStop,         Design::RbjPeak,
                              Design::RbjLowShelf,          Design::RbjHighShelf};
    for (Design d : designs) {
        for (int trial = 0; trial < 300; ++trial) {
            SCOPED_TRACE(testing::Message() << designName(d) << " trial " << trial);
            double p[kMaxParameters] = {};
            for (int i = 0; i < parameterCount(d); ++i) {
                const ParameterInfo info = parameterInfo(d, i);
                std::uniform_real_distribution<double> u(0, 1);
                // extremes often, including the ends of every range
                const double t = trial < 2 ? trial : u(rng);
                // Trial 0 puts every parameter at its minimum and trial 1 at its maximum; the
                // later ones draw each parameter separately.
                p[i] = info.minimum + (info.maximum - info.minimum) * t;
                if (std::string(info.name) == "order")
                    p[i] = std::round(p[i]);
            }
            BiquadCoefficients sections[kMaxStages];
            Filter f(d);
            f.setParameters(p);
            const int n = designSections(d, p, sections);
            EXPECT_GE(n, 1);
            for (int s = 0; s < n; ++s) {
                // Both poles inside the unit circle (the stability triangle).
                EXPECT_LT(std::abs(sections[s].a2), 1.0) << designName(d);
                // The second side of the triangle: with a2 = 0 it asks for |a1| < 1. The 1e-12
                // leaves room for rounding when a pole lies very near the circle.
                EXPECT_LT(std::abs(sections[s].a1), 1.0 + sections[s].a2 + 1e-12) << designName(d);
                // A NaN in a1 or a2 already fails the comparisons above; the numerator needs a
                // check of its own.
                EXPECT_TRUE(std::isfinite(sections[s].b0) && std::isfinite(sections[s].b1) &&
                            std::isfinite(sections[s].b2))
                    << designName(d);
            }
        }
    }
}

TEST(Biquad, ParametersAreClampedAndResetClearsHistory)
{
    Filter f(Design::RbjLowPass);
    f.setParameter(1, 30000);
    f.setParameter(2, 100);
    EXPECT_EQ(f.parameter(1), 22040);
    EXPECT_EQ(f.parameter(2), 16);
    // NaN brings back 0.7071 and does not keep the 16 set just before.
    f.setParameter(2, std::nan(""));
    EXPECT_NEAR(f.parameter(2), 0.7071, 1e-9);

    // After reset the impulse response equals a fresh filter's.
    Filter fresh = make(Design::ButterworthBandShelf, {kRate, 2, 1000, 300, 6});
    Filter used = make(Design::ButterworthBandShelf, {kRate, 2, 1000, 300, 6});
    std::vector<float> noise(512);
    std::mt19937 rng(3);
    for (float &x : noise)
        x = std::uniform_real_distribution<float>(-1, 1)(rng);
    used.process(512, noise.data(), noise.data());
    used.reset();
    std::vector<float> a(64, 0.f), b(64, 0.f);
    a[0] = b[0] = 1;
    fresh.process(64, a.data(), nullptr);
    used.process(64, b.data(), nullptr);
    // Equal coefficients and equal history give the same floats, so the comparison needs no
    // tolerance.
    EXPECT_EQ(a, b);
}
