/*
 * Turns a filter design and its parameters into a cascade of second-order sections and runs audio
 * through them. Butterworth designs start from analog poles and zeros, which are moved to the
 * wanted band, mapped to the z-plane and paired into sections; RBJ designs fill a single section
 * from closed formulas. Filter clamps the parameters, computes a new coefficient set on the
 * controlling thread and publishes its index by an atomic exchange. process picks up the newest
 * set at the start of a block, so neither side waits for the other, and the delay state carries on
 * across the change.
 */
#include "Biquad.h"
#include "AudioDefaults.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace pf::dsp {

namespace {

using cplx = std::complex<double>;

// ---- analog prototypes and the bilinear transform --------------------------
// Poles and zeros in the s-plane with an overall gain; at most 2 × kMaxOrder of each.
struct Zpk {
    // Twice the order, because the band transforms split each prototype root in two: a prototype
    // of order 2 ends with four poles.
    cplx poles[2 * kMaxOrder];
    cplx zeros[2 * kMaxOrder];
    int np = 0;
    int nz = 0;
    double gain = 1;
};

// The poles lie evenly spaced on the left half of the unit circle, which makes the filter stable.
// Order 1 gives angle π, the pole −1; order 2 gives 135° and 225°, a conjugate pair.
cplx butterworthPole(int k, int order)
{
    return std::polar(1.0, std::numbers::pi * (2.0 * k + order + 1) / (2.0 * order));
}

// Unit cut-off Butterworth low pass.
Zpk lowPassPrototype(int order)
{
    Zpk z;
    for (int k = 0; k < order; ++k)
        z.poles[z.np++] = butterworthPole(k, order);
    return z;
}

// Unit-frequency low shelf: gain g (linear) at DC, 1 at high frequencies, half
// the gain in dB at the unit frequency; poles and zeros lie on Butterworth rays.
Zpk lowShelfPrototype(int order, double g)
{
    Zpk z;
    // Poles and zeros share their angles and differ only in radius, so the gain at DC is (rz /
    // rp)^order = g. With g = 4 and order 2, rp is 0.707 and rz 1.414, and the ratio 2 squared
    // gives 4 again.
    const double rp = std::pow(g, -1.0 / (2 * order));
    const double rz = std::pow(g, 1.0 / (2 * order));
    for (int k = 0; k < order; ++k) {
        z.poles[z.np++] = rp * butterworthPole(k, order);
        z.zeros[z.nz++] = rz * butterworthPole(k, order);
    }
    z.gain = 1;
    return z;
}

// The value of the product of (s − v[i]) at s = 0, used for the gain when a transform inverts the
// frequency axis. An empty list gives 1, so a prototype without zeros needs no special case.
cplx productOfNegated(const cplx *v, int n)
{
    cplx p = 1;
    for (int i = 0; i < n; ++i)
        p *= -v[i];
    return p;
}

// Substitutes s / w for s. Each factor (s / w − r) equals (s − r·w) / w, so the roots scale by w
// and the gain takes one w for every pole without a matching zero.
void toLowPass(Zpk &z, double w)
{
    for (int i = 0; i < z.np; ++i)
        z.poles[i] *= w;
    for (int i = 0; i < z.nz; ++i)
        z.zeros[i] *= w;
    z.gain *= std::pow(w, z.np - z.nz);
}

// Substitutes w / s for s, which swaps DC and infinity: a low pass becomes a high pass and a low
// shelf a high shelf. The ratio has to be taken before the loops overwrite the roots it is made
// of.
void toHighPass(Zpk &z, double w)
{
    const cplx ratio = productOfNegated(z.zeros, z.nz) / productOfNegated(z.poles, z.np);
    for (int i = 0; i < z.np; ++i)
        z.poles[i] = w / z.poles[i];
    for (int i = 0; i < z.nz; ++i)
        z.zeros[i] = w / z.zeros[i];
    const int extra = z.np - z.nz;
    // Zeros the prototype had at infinity land at s = 0, where they block DC.
    for (int i = 0; i < extra; ++i)
        z.zeros[z.nz++] = 0;
    z.gain *= ratio.real();
}

// Each root r of the prototype becomes the two roots of s² − r·bw·s + w0² = 0.
void splitBand(cplx r, double w0, double bw, cplx &a, cplx &b)
{
    // Solves the quadratic by its half coefficient. The two results multiply to w0², so they lie
    // on either side of the centre in the geometric sense.
    const cplx half = r * bw / 2.0;
    const cplx d = std::sqrt(half * half - w0 * w0);
    a = half + d;
    b = half - d;
}

// Substitutes (s² + w0²) / (bw·s) for s, so the prototype's behaviour at DC appears at w0. The
// result is built in a separate Zpk because each root read produces two written ones.
void toBandPass(Zpk &z, double w0, double bw)
{
    Zpk out;
    for (int i = 0; i < z.np; ++i) {
        splitBand(z.poles[i], w0, bw, out.poles[out.np], out.poles[out.np + 1]);
        out.np += 2;
    }
    for (int i = 0; i < z.nz; ++i) {
        splitBand(z.zeros[i], w0, bw, out.zeros[out.nz], out.zeros[out.nz + 1]);
        out.nz += 2;
    }
    const int extra = z.np - z.nz;
    for (int i = 0; i < extra; ++i)
        out.zeros[out.nz++] = 0;
    // Each pole without a matching zero leaves one factor bw. A shelf has as many zeros as poles,
    // so its gain stays as it was.
    out.gain = z.gain * std::pow(bw, extra);
    z = out;
}

// Substitutes bw·s / (s² + w0²), the inverse of the band-pass mapping, hence the reciprocal roots
// passed to splitBand. The prototype's behaviour at DC then appears both at DC and at high
// frequencies.
void toBandStop(Zpk &z, double w0, double bw)
{
    Zpk out;
    const cplx ratio = productOfNegated(z.zeros, z.nz) / productOfNegated(z.poles, z.np);
    for (int i = 0; i < z.np; ++i) {
        splitBand(1.0 / z.poles[i], w0, bw, out.poles[out.np], out.poles[out.np + 1]);
        out.np += 2;
    }
    for (int i = 0; i < z.nz; ++i) {
        splitBand(1.0 / z.zeros[i], w0, bw, out.zeros[out.nz], out.zeros[out.nz + 1]);
        out.nz += 2;
    }
    const int extra = z.np - z.nz;
    for (int i = 0; i < extra; ++i) {
        // A zero at infinity becomes a pair at ±j·w0 on the frequency axis, which gives full
        // rejection at the centre.
        out.zeros[out.nz++] = cplx(0, w0);
        out.zeros[out.nz++] = cplx(0, -w0);
    }
    out.gain = z.gain * ratio.real();
    z = out;
}

// s = c·(z − 1)/(z + 1); zeros at infinity land on z = −1.
void bilinear(Zpk &z, double c)
{
    cplx num = 1, den = 1;
    for (int i = 0; i < z.nz; ++i) {
        // The gain factor needs the analog root, so it is taken before the next line replaces it
        // with the digital one. Each factor (s − r) becomes (c − r)·(z − digital root) / (z + 1).
        num *= c - z.zeros[i];
        z.zeros[i] = (c + z.zeros[i]) / (c - z.zeros[i]);
    }
    for (int i = 0; i < z.np; ++i) {
        den *= c - z.poles[i];
        z.poles[i] = (c + z.poles[i]) / (c - z.poles[i]);
    }
    const int extra = z.np - z.nz;
    for (int i = 0; i < extra; ++i)
        z.zeros[z.nz++] = -1;
    z.gain *= (num / den).real();
}

// Orders roots so that conjugate pairs sit next to each other and real roots
// come last (paired among themselves).
int pairRoots(const cplx *in, int n, cplx *out)
{
    bool used[2 * kMaxOrder] = {};
    int k = 0;
    constexpr double eps = 1e-9;
    for (int i = 0; i < n; ++i) {
        if (used[i] || std::abs(in[i].imag()) <= eps)
            continue;
        used[i] = true;
        out[k++] = in[i];
        // Rounding keeps a partner from being an exact conjugate, so the nearest unused root is
        // taken. The exact conjugate is written in its place, which makes the section's
        // coefficients real.
        int best = -1;
        double bestDistance = 1e300;
        for (int j = 0; j < n; ++j) {
            if (used[j])
                continue;
            const double d = std::abs(in[j] - std::conj(in[i]));
            if (d < bestDistance) {
                bestDistance = d;
                best = j;
            }
        }
        if (best >= 0) {
            used[best] = true;
            out[k++] = std::conj(in[i]);
        }
    }
    for (int i = 0; i < n; ++i)
        if (!used[i])
            out[k++] = cplx(in[i].real(), 0);
    return k;
}

int sectionsFromDigital(const Zpk &z, BiquadCoefficients *sections)
{
    cplx poles[2 * kMaxOrder], zeros[2 * kMaxOrder];
    const int np = pairRoots(z.poles, z.np, poles);
    const int nz = pairRoots(z.zeros, z.nz, zeros);
    // Rounds up, so an odd count still gets a section: three poles need two sections, the second
    // holding one real pole with its z⁻² coefficient at 0.
    const int count = (std::max(np, nz) + 1) / 2;
    for (int s = 0; s < count; ++s) {
        BiquadCoefficients c;
        const int pi = 2 * s, zi = 2 * s;
        // (1 − r1 z⁻¹)(1 − r2 z⁻¹) = 1 − (r1 + r2) z⁻¹ + r1 r2 z⁻²
        auto quadratic = [](const cplx *r, int have, double &c1, double &c2) {
            if (have >= 2) {
                c1 = -(r[0] + r[1]).real();
                c2 = (r[0] * r[1]).real();
            } else if (have == 1) {
                c1 = -r[0].real();
                c2 = 0;
            } else {
                c1 = c2 = 0;
            }
        };
        double b1, b2;
        quadratic(zeros + zi, std::clamp(nz - zi, 0, 2), b1, b2);
        quadratic(poles + pi, std::clamp(np - pi, 0, 2), c.a1, c.a2);
        c.b0 = 1;
        c.b1 = b1;
        c.b2 = b2;
        sections[s] = c;
    }
    // The sections are built with b0 = 1, so the whole gain goes into the first one; applying it
    // to every section would multiply it in several times.
    if (count > 0) {
        sections[0].b0 *= z.gain;
        sections[0].b1 *= z.gain;
        sections[0].b2 *= z.gain;
    }
    return count;
}

double prewarp(double hz, double rate)
{
    // The tangent grows without bound towards half the sample rate, and a frequency parameter may
    // exceed that: at 11025 Hz, a request for 22040 Hz is held at about 5511 Hz.
    const double f = std::min(hz, rate * 0.4999);
    // Offsets the frequency compression of bilinear, so that the cut-off lands where it was asked
    // for. 1000 Hz at a rate of 48000 becomes about 6292 rad/s instead of 6283.
    return 2.0 * rate * std::tan(std::numbers::pi * f / rate);
}

// Band edges around a centre with a width in Hz, the centre their geometric mean.
void bandEdges(double centre, double width, double rate, double &w0, double &bw)
{
    const double half = width / 2.0;
    // Centre 1000 and width 200 give edges of about 905 and 1105 Hz, whose product is 1000². A
    // width larger than the centre still leaves f1 above 0.
    double f1 = -half + std::sqrt(half * half + centre * centre);
    double f2 = f1 + width;
    f2 = std::min(f2, rate * 0.4999);
    // Once f2 has been held below half the sample rate, f1 could reach or pass it; this keeps the
    // bandwidth positive.
    f1 = std::min(f1, f2 * 0.999);
    const double w1 = prewarp(f1, rate), w2 = prewarp(f2, rate);
    w0 = std::sqrt(w1 * w2);
    bw = w2 - w1;
}

BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2)
{
    // Divides by a0, so that a0 is 1 and need not be stored; response and process both rely on
    // that.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Converts a bandwidth in octaves to the alpha term of the RBJ formulas. One octave at 1000 Hz and
// a rate of 48000 gives about 0.046.
double rbjAlphaOctaves(double w0, double octaves)
{
    const double s = std::sin(w0);
    // Near the Nyquist frequency the warping term grows without bound.
    return s * std::sinh(std::min(std::log(2.0) / 2.0 * octaves * w0 / s, 20.0));
}

// The order of info is also the order of the parameter array that designSections reads by fixed
// index, so a change to a row here needs the same change there.
struct Table {
    Design design;
    const char *name;
    int count;
    ParameterInfo info[kMaxParameters];
};

constexpr ParameterInfo kRate{"sampleRate", 11025, 192000, kDefaultSampleRate};
constexpr ParameterInfo kOrder{"order", 1, kMaxOrder, 2};
constexpr ParameterInfo kFrequency{"frequency", 10, 22040, 1000};
constexpr ParameterInfo kWidthHz{"bandwidthHz", 10, 22040, 200};
constexpr ParameterInfo kGain{"gain", -96, 24, 0};
constexpr ParameterInfo kQ{"q", 0.0625, 16, 0.7071};
constexpr ParameterInfo kSlope{"slope", 0.25, 4, 1};
constexpr ParameterInfo kOctaves{"bandwidthOctaves", 0.05, 5, 1};

// The sample rate comes first in every row, and responseDb depends on that. The other positions
// vary: gain is index 4 for the band shelf, 3 for the other Butterworth shelves and 2 for the RBJ
// designs that have one.
const Table kTables[] = {
    {Design::ButterworthLowPass, "Butterworth Low Pass", 3, {kRate, kOrder, kFrequency}},
    {Design::ButterworthHighPass, "Butterworth High Pass", 3, {kRate, kOrder, kFrequency}},
    {Design::ButterworthBandPass, "Butterworth Band Pass", 4, {kRate, kOrder, kFrequency, kWidthHz}},
    {Design::ButterworthBandStop, "Butterworth Band Stop", 4, {kRate, kOrder, kFrequency, kWidthHz}},
    {Design::ButterworthLowShelf, "Butterworth Low Shelf", 4, {kRate, kOrder, kFrequency, kGain}},
    {Design::ButterworthHighShelf, "Butterworth High Shelf", 4, {kRate, kOrder, kFrequency, kGain}},
    {Design::ButterworthBandShelf, "Butterworth Band Shelf", 5, {kRate, kOrder, kFrequency, kWidthHz, kGain}},
    {Design::RbjLowPass, "RBJ Low Pass", 3, {kRate, kFrequency, kQ}},
    {Design::RbjHighPass, "RBJ High Pass", 3, {kRate, kFrequency, kQ}},
    {Design::RbjBandPass, "RBJ Band Pass", 3, {kRate, kFrequency, kOctaves}},
    {Design::RbjBandStop, "RBJ Band Stop", 3, {kRate, kFrequency, kOctaves}},
    {Design::RbjPeak, "RBJ Peak", 4, {kRate, kFrequency, kGain, kOctaves}},
    {Design::RbjLowShelf, "RBJ Low Shelf", 4, {kRate, kFrequency, kGain, kSlope}},
    {Design::RbjHighShelf, "RBJ High Shelf", 4, {kRate, kFrequency, kGain, kSlope}},
};

const Table &tableFor(Design d)
{
    for (const Table &t : kTables)
        if (t.design == d)
            return t;
    // An unlisted design gets the first row, so callers need not check for a missing table.
    return kTables[0];
}

} // namespace

// Evaluates the transfer function on the unit circle. The frequency is a fraction of the sample
// rate, so 0.5 is the highest one a signal can hold.
std::complex<double> BiquadCoefficients::response(double normalizedFrequency) const
{
    const double w = 2 * std::numbers::pi * normalizedFrequency;
    const cplx z1 = std::polar(1.0, -w);
    const cplx z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

int parameterCount(Design design)
{
    return tableFor(design).count;
}

ParameterInfo parameterInfo(Design design, int index)
{
    const Table &t = tableFor(design);
    if (index < 0 || index >= t.count)
        return {};
    return t.info[index];
}

const char *designName(Design design)
{
    return tableFor(design).name;
}

// Writes the sections and returns how many there are. A low or high pass or a plain shelf uses
// half the order, rounded up; the band designs use as many sections as the order, so the array
// needs room for kMaxOrder. Apart from the order and the frequency limits, values are used as
// given: Q and slope are divisors and must be above 0, which Filter ensures by clamping.
int designSections(Design design, const double *p, BiquadCoefficients *sections)
{
    const double rate = p[0];
    switch (design) {
    case Design::ButterworthLowPass:
    case Design::ButterworthHighPass:
    case Design::ButterworthBandPass:
    case Design::ButterworthBandStop:
    case Design::ButterworthLowShelf:
    case Design::ButterworthHighShelf:
    case Design::ButterworthBandShelf: {
        const int order = std::clamp(int(std::lround(p[1])), 1, kMaxOrder);
        Zpk z;
        double w0 = 0, bw = 0;
        switch (design) {
        case Design::ButterworthLowPass:
            z = lowPassPrototype(order);
            toLowPass(z, prewarp(p[2], rate));
            break;
        case Design::ButterworthHighPass:
            z = lowPassPrototype(order);
            toHighPass(z, prewarp(p[2], rate));
            break;
        case Design::ButterworthBandPass:
            z = lowPassPrototype(order);
            bandEdges(p[2], p[3], rate, w0, bw);
            toBandPass(z, w0, bw);
            break;
        case Design::ButterworthBandStop:
            z = lowPassPrototype(order);
            bandEdges(p[2], p[3], rate, w0, bw);
            toBandStop(z, w0, bw);
            break;
        case Design::ButterworthLowShelf:
            z = lowShelfPrototype(order, std::pow(10.0, p[3] / 20.0));
            toLowPass(z, prewarp(p[2], rate));
            break;
        case Design::ButterworthHighShelf:
            z = lowShelfPrototype(order, std::pow(10.0, p[3] / 20.0));
            toHighPass(z, prewarp(p[2], rate));
            break;
        default: // band shelf: the low shelf's DC gain moves to the centre
            z = lowShelfPrototype(order, std::pow(10.0, p[4] / 20.0));
            bandEdges(p[2], p[3], rate, w0, bw);
            toBandPass(z, w0, bw);
            break;
        }
        // Must be the same factor as in prewarp, or the corner frequencies shift.
        bilinear(z, 2.0 * rate);
        return sectionsFromDigital(z, sections);
    }
    default:
        break;
    }

    // Staying below half the sample rate keeps the sine, and with it alpha, above 0; at alpha = 0
    // the poles would lie on the unit circle.
    const double w0 = 2 * std::numbers::pi * std::min(p[1], rate * 0.49) / rate;
    const double cs = std::cos(w0), sn = std::sin(w0);
    switch (design) {
    case Design::RbjLowPass: {
        const double alpha = sn / (2 * p[2]);
        sections[0] = normalised((1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha);
        return 1;
    }
    case Design::RbjHighPass: {
        const double alpha = sn / (2 * p[2]);
        sections[0] = normalised((1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha);
        return 1;
    }
    case Design::RbjBandPass: {
        const double alpha = rbjAlphaOctaves(w0, p[2]);
        // At the centre frequency numerator and denominator both reduce to their alpha terms, so
        // the peak gain is 1 whatever the width.
        sections[0] = normalised(alpha, 0, -alpha, 1 + alpha, -2 * cs, 1 - alpha);
        return 1;
    }
    case Design::RbjBandStop: {
        const double alpha = rbjAlphaOctaves(w0, p[2]);
        sections[0] = normalised(1, -2 * cs, 1, 1 + alpha, -2 * cs, 1 - alpha);
        return 1;
    }
    case Design::RbjPeak: {
        // The square root of the linear gain, hence 40 and not 20. The numerator carries alpha·a
        // and the denominator alpha / a, so the centre gain is a²: +12 dB gives a ≈ 1.995 and a² ≈
        // 3.98.
        const double a = std::pow(10.0, p[2] / 40.0);
        const double alpha = rbjAlphaOctaves(w0, p[3]);
        sections[0] = normalised(1 + alpha * a, -2 * cs, 1 - alpha * a, 1 + alpha / a, -2 * cs, 1 - alpha / a);
        return 1;
    }
    case Design::RbjLowShelf:
    case Design::RbjHighShelf: {
        const double a = std::pow(10.0, p[2] / 40.0);
        // Steep slopes with large gains would put the poles on the unit circle.
        const double arg = std::max((a + 1 / a) * (1 / p[3] - 1) + 2, 1e-6);
        // The floor above also keeps the root real. At +24 dB and slope 4, a is about 3.98 and the
        // expression comes to 4.23·(−0.75) + 2 ≈ −1.17; at slope 1 it is 2 whatever the gain.
        const double alpha = sn / 2 * std::sqrt(arg);
        const double k = 2 * std::sqrt(a) * alpha;
        if (design == Design::RbjLowShelf)
            sections[0] = normalised(a * ((a + 1) - (a - 1) * cs + k), 2 * a * ((a - 1) - (a + 1) * cs),
                                     a * ((a + 1) - (a - 1) * cs - k), (a + 1) + (a - 1) * cs + k,
                                     -2 * ((a - 1) + (a + 1) * cs), (a + 1) + (a - 1) * cs - k);
        else
            sections[0] = normalised(a * ((a + 1) + (a - 1) * cs + k), -2 * a * ((a - 1) + (a + 1) * cs),
                                     a * ((a + 1) + (a - 1) * cs - k), (a + 1) - (a - 1) * cs + k,
                                     2 * ((a - 1) - (a + 1) * cs), (a + 1) - (a - 1) * cs - k);
        return 1;
    }
    default:
        sections[0] = BiquadCoefficients{};
        return 1;
    }
}

Filter::Filter(Design design, int channels) : m_design(design), m_channels(std::clamp(channels, 1, 2))
{
    const Table &t = tableFor(design);
    for (int i = 0; i < t.count; ++i)
        m_parameters[i] = t.info[i].defaultValue;
    // Publishes a set computed from the defaults, so the filter can run before any parameter is
    // set.
    recompute();
}

Filter::Filter(const Filter &other) : m_design(other.m_design), m_channels(other.m_channels)
{
    *this = other;
}

// Copies the delay state too, so the copy continues the signal where the other stands. The state
// and most indices are plain members that process also uses, so neither filter may be processing
// during the copy.
Filter &Filter::operator=(const Filter &other)
{
    if (this == &other)
        return *this;
    m_design = other.m_design;
    m_channels = other.m_channels;
    std::copy(std::begin(other.m_parameters), std::end(other.m_parameters), m_parameters);
    // Every set holds the other's latest coefficients, so that whichever one
    // the audio thread holds is current.
    for (Set &set : m_sets)
        set = other.m_sets[other.m_latest];
    // The three sets need three different holders: 2 for the writer, 0 for the audio thread and 1
    // in exchange. The published index carries no kFresh, as there is nothing newer to fetch.
    m_writing = 2;
    m_latest = 0;
    m_rendering = 0;
    m_published.store(1, std::memory_order_release);
    std::memcpy(m_state, other.m_state, sizeof m_state);
    return *this;
}

// Reads as many values as the design has parameters. A value that is not finite becomes the
// default, since clamping would pass a NaN on; a frequency of 50000 becomes 22040. The
// coefficients are computed once for the whole group.
void Filter::setParameters(const double *parameters)
{
    const Table &t = tableFor(m_design);
    for (int i = 0; i < t.count; ++i)
        m_parameters[i] = std::clamp(std::isfinite(parameters[i]) ? parameters[i] : t.info[i].defaultValue,
                                     t.info[i].minimum, t.info[i].maximum);
    recompute();
}

void Filter::setParameter(int index, double value)
{
    if (index < 0 || index >= tableFor(m_design).count)
        return;
    // Works on a copy and goes through setParameters, so a single value gets the same checks as a
    // full set.
    double p[kMaxParameters];
    std::copy(std::begin(m_parameters), std::end(m_parameters), p);
    p[index] = value;
    setParameters(p);
}

double Filter::parameter(int index) const
{
    return index >= 0 && index < kMaxParameters ? m_parameters[index] : 0;
}

void Filter::recompute()
{
    Set &s = m_sets[m_writing];
    s.count = designSections(m_design, m_parameters, s.sections);
    // Publish the new set; the one handed back is free: the audio thread
    // either never took it or has since swapped it for a newer one.
    m_latest = m_writing;
    // Release makes the coefficients visible before their index; acquire makes sure the audio
    // thread has finished with the set that comes back. From writer 2 and exchange 1, a first call
    // leaves 2 published and takes 1; a second call before any rendering publishes 1 and takes 2
    // back.
    m_writing = m_published.exchange(m_writing | kFresh, std::memory_order_acq_rel) & ~kFresh;
}

const Filter::Set &Filter::renderSet()
{
    // Without kFresh the current set is kept, as a swap would bring back an older one. The relaxed
    // load only decides whether to swap; the exchange does the ordering. The index handed back has
    // no kFresh, so it is not fetched again.
    if (m_published.load(std::memory_order_relaxed) & kFresh)
        m_rendering = m_published.exchange(m_rendering, std::memory_order_acq_rel) & ~kFresh;
    return m_sets[m_rendering];
}

std::complex<double> Filter::response(double normalizedFrequency) const
{
    // Uses the writer's latest set and leaves the audio thread's index alone, so it belongs on the
    // thread that sets parameters. Sections run in series, so their responses multiply.
    const Set &s = m_sets[m_latest];
    cplx r = 1;
    for (int i = 0; i < s.count; ++i)
        r *= s.sections[i].response(normalizedFrequency);
    return r;
}

double Filter::responseDb(double hz) const
{
    // The floor turns a perfect null into −6000 dB instead of minus infinity.
    return 20.0 * std::log10(std::max(std::abs(response(hz / m_parameters[0])), 1e-300));
}

// Clears what earlier samples left behind, so it does not ring into the next signal. process uses
// the same memory, so the two must not overlap.
void Filter::reset()
{
    for (auto &channel : m_state)
        for (auto &stage : channel)
            stage[0] = stage[1] = 0;
}

// Filters each channel in place, one section over the whole block at a time, so each section reads
// the output of the one before. The set is fetched once, so coefficients cannot change within a
// block. A null channel is skipped and its state stays as it was.
void Filter::process(int frames, float *const *channels)
{
    const Set &s = renderSet();
    for (int c = 0; c < m_channels; ++c) {
        float *x = channels[c];
        if (!x)
            continue;
        for (int st = 0; st < s.count; ++st) {
            const BiquadCoefficients k = s.sections[st];
            double w1 = m_state[c][st][0], w2 = m_state[c][st][1];
            for (int i = 0; i < frames; ++i) {
                // Two delayed values serve both the feedback and the output sum. From zero state,
                // an input of 1 then 0 gives w = 1 and output b0, then w = −a1 and output b1 −
                // a1·b0.
                const double w = x[i] - k.a1 * w1 - k.a2 * w2;
                x[i] = float(k.b0 * w + k.b1 * w1 + k.b2 * w2);
                w2 = w1;
                w1 = w;
            }
            // Decaying state would end in denormals, which are slow on x86.
            if (std::abs(w1) < 1e-25)
                w1 = 0;
            if (std::abs(w2) < 1e-25)
                w2 = 0;
            // Written back for the next block; splitting a signal into blocks of other sizes
            // therefore gives the same output, apart from the tiny values set to 0 above.
            m_state[c][st][0] = w1;
            m_state[c][st][1] = w2;
        }
    }
}

} // namespace pf::dsp
