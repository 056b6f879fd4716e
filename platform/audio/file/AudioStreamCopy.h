#pragma once
// The audio of a movie (or any media file) as an audio-only M4A.
//
// The first audio track is copied packet for packet when it is AAC; any other
// codec is decoded and encoded to AAC at 44.1 kHz stereo with the file writer.
// The input is read under the reader's rules (no nested opens, allocation and
// length caps); the output appears complete or not at all (write-then-rename).
#include "AudioFileError.h"

#include <QString>

#include <functional>

namespace pf {

// Called now and then with the fraction done (0 … 1).
using CopyProgress = std::function<void(float fraction)>;

[[nodiscard]] Status copyAudioToM4A(const QString &input, const QString &output, const CopyProgress &progress = {});

} // namespace pf
