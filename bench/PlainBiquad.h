#pragma once
// Second-order sections run as plain loops: the bare side of the benches
// whose program side filters through the equalizer. The coefficients come
// from the same design maths for the same parameters, so both sides run as
// many sections of the same shape; only the processing is written out here.
#include "Biquad.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace plainbiquad {

// One section in direct form II with a delay line per channel, in double
// precision as the program's filters keep theirs.
struct Section {
    pf::dsp::BiquadCoefficients k;
    double w[2][2] = {};
};

// Appends the sections of `design` for `parameters` (kMaxParameters values).
inline void appendDesign(std::vector<Section> &sections, pf::dsp::Design design, const double *parameters)
{
    pf::dsp::BiquadCoefficients k[pf::dsp::kMaxStages];
    const int count = pf::dsp::designSections(design, parameters, k);
    for (int i = 0; i < count; ++i)
        sections.push_back({k[i], {}});
}

// Filters `frames` frames of two channels in place through every section.
inline void run(std::vector<Section> &sections, float *const *channels, uint32_t frames)
{
    for (Section &s : sections)
        for (int c = 0; c < 2; ++c) {
            float *x = channels[c];
            double w1 = s.w[c][0], w2 = s.w[c][1];
            for (uint32_t i = 0; i < frames; ++i) {
                const double w = x[i] - s.k.a1 * w1 - s.k.a2 * w2;
                x[i] = float(s.k.b0 * w + s.k.b1 * w1 + s.k.b2 * w2);
                w2 = w1;
                w1 = w;
            }
            // Decaying state would end in denormals, slow on x86; the
            // program's filters flush them the same way.
            s.w[c][0] = std::abs(w1) < 1e-25 ? 0 : w1;
            s.w[c][1] = std::abs(w2) < 1e-25 ? 0 : w2;
        }
}

} // namespace plainbiquad
