/*
 * One table of glyph routines, written as an X-macro, from which this header generates the
 * function declarations, so a routine's name and its drawing facts sit together in a single row.
 * The table takes the name of another macro as its argument and applies it to each row, which lets
 * an including file expand the same rows into something else, since the table stays defined after
 * the header ends. Each declared routine gets a painter, a colour and a frame, and returns
 * nothing, so its result is whatever it leaves on the painter. The namespace at the end holds what
 * does not fit that pattern: colours that do not depend on the caller's choice, and an outline
 * returned as a path, to be filled or combined by whoever asks for it.
 */
#pragma once

// The glyph routines (see ImageDrawFunction). Fixed-box glyphs lie in a
// 20 × 16 point box at the frame's origin (the filter glyph in 12 × 12) and
// never read the frame's size; frame-relative ones stretch over the frame.
// Holes are subpaths wound against their surrounding shape, filled nonzero.

#include "PractyxArtwork.h"

#include <QPainterPath>

// name, layout, design box width and height, stroked only
#define PRACTYX_GLYPHS(X)                                                                                              \
    X(drawLabelAGlyph, FixedBox, 20, 16, false)                                                                        \
    X(drawLabelXGlyph, FixedBox, 20, 16, false)                                                                        \
    X(drawLabelBGlyph, FixedBox, 20, 16, false)                                                                        \
    X(drawLabelDelayGlyph, FixedBox, 20, 16, false)                                                                    \
    X(drawLabelStepperGlyph, FixedBox, 20, 16, false)                                                                  \
    X(drawLabelForwardGlyph, FixedBox, 20, 16, false)                                                                  \
    X(drawLabelRewindGlyph, FixedBox, 20, 16, false)                                                                   \
    X(drawLabelReplayGlyph, FixedBox, 20, 16, false)                                                                   \
    X(drawLabelSkipGlyph, FixedBox, 20, 16, false)                                                                     \
    X(drawLabelPlayGlyph, FixedBox, 20, 16, false)                                                                     \
    X(drawLabelPlayOnGlyph, FixedBox, 20, 16, false)                                                                   \
    X(drawLabelMinusGlyph, FixedBox, 20, 16, false)                                                                    \
    X(drawLabelPlusGlyph, FixedBox, 20, 16, false)                                                                     \
    X(drawLabelSharpGlyph, FixedBox, 20, 16, false)                                                                    \
    X(drawLabelFlatGlyph, FixedBox, 20, 16, false)                                                                     \
    X(drawLabelNextMarkGlyph, FixedBox, 20, 16, false)                                                                 \
    X(drawLabelPrevMarkGlyph, FixedBox, 20, 16, false)                                                                 \
    X(drawLabelLoopGlyph, FixedBox, 20, 16, false)                                                                     \
    X(drawLabelLoopOnceGlyph, FixedBox, 20, 16, false)                                                                 \
    X(drawLabelSongsGlyph, FixedBox, 20, 16, false)                                                                    \
    X(drawLabelArtistsGlyph, FixedBox, 20, 16, false)                                                                  \
    X(drawLabelPlaylistsGlyph, FixedBox, 20, 16, false)                                                                \
    X(drawLabelAlbumsGlyph, FixedBox, 20, 16, false)                                                                   \
    X(drawLabelAddGlyph, FixedBox, 20, 16, false)                                                                      \
    X(drawLabelDeleteGlyph, FixedBox, 20, 16, false)                                                                   \
    X(drawLabelToggleAddDeleteLoopMarkGlyph, FixedBox, 20, 16, false)                                                  \
    X(drawLabelToggleAddDeleteLoopMarkOnGlyph, FixedBox, 20, 16, false)                                                \
    X(drawLabelToggleAddDeleteMarkGlyph, FixedBox, 20, 16, false)                                                      \
    X(drawLabelToggleAddDeleteMarkOnGlyph, FixedBox, 20, 16, false)                                                    \
    X(drawLabelMicGlyph, FixedBox, 20, 16, false)                                                                      \
    X(drawLabelPanGlyph, FixedBox, 20, 16, false)                                                                      \
    X(drawLabelGainGlyph, FixedBox, 20, 16, false)                                                                     \
    X(drawLabelToggleMarksGlyph, FixedBox, 20, 16, false)                                                              \
    X(drawLabelMarkAutoPlayGlyph, FixedBox, 20, 16, false)                                                             \
    X(drawLabelITunesMusicGlyph, FixedBox, 20, 16, false)                                                              \
    X(drawLabelIPodGlyph, FixedBox, 20, 16, false)                                                                     \
    X(drawLabelSegueGlyph, FixedBox, 20, 16, false)                                                                    \
    X(drawLabelUpdateGlyph, FixedBox, 20, 16, false)                                                                   \
    X(drawLabelEQBypassGlyph, FixedBox, 20, 16, false)                                                                 \
    X(drawTunesModeGlyph, FixedBox, 20, 16, false)                                                                     \
    X(drawWaveformModeGlyph, FixedBox, 20, 16, false)                                                                  \
    X(drawLyricsModeGlyph, FixedBox, 20, 16, false)                                                                    \
    X(drawEQModeGlyph, FixedBox, 20, 16, false)                                                                        \
    X(drawMarksModeGlyph, FixedBox, 20, 16, false)                                                                     \
    X(drawLabelListGlyph, FixedBox, 20, 16, false)                                                                     \
    X(drawLabelTranscribePlayGlyph, FixedBox, 20, 16, false)                                                           \
    X(drawLabelTranscribeSkipGlyph, FixedBox, 20, 16, false)                                                           \
    X(drawLabelTranscribeReplayGlyph, FixedBox, 20, 16, false)                                                         \
    X(drawVolumeMinGlyph, FrameRelative, 20, 16, false)                                                                \
    X(drawVolumeMaxGlyph, FrameRelative, 20, 16, false)                                                                \
    X(drawBottomModeGlyph, FixedBox, 20, 16, false)                                                                    \
    X(drawLabelFilterGlyph, FixedBox, 12, 12, false)                                                                   \
    X(drawLabelPractyxsGlyph, FixedBox, 20, 16, false)                                                                 \
    X(drawLabelEQBypassOnGlyph, FixedBox, 20, 16, false)                                                               \
    X(drawLabelEQBypassInputOnGlyph, FixedBox, 20, 16, false)                                                          \
    X(drawLabelEQBypassMusicOnGlyph, FixedBox, 20, 16, false)                                                          \
    X(drawLabelEQBypassInputGlyph, FixedBox, 20, 16, false)                                                            \
    X(drawLabelEQBypassMusicGlyph, FixedBox, 20, 16, false)                                                            \
    X(drawLabelSSBypassGlyph, FixedBox, 20, 16, false)                                                                 \
    X(drawAutoLoopBetweenMarksGlyph, FrameRelative, 20, 16, false)                                                     \
    X(drawLabelShuffleGlyph, FrameRelative, 16, 12, false)                                                             \
    X(drawLabelDelayMixedGlyph, FrameRelative, 20, 16, false)                                                          \
    X(drawLabelPauseFadeoutGlyph, FrameRelative, 20, 16, false)                                                        \
    X(drawLabelAllGlyph, FrameRelative, 20, 16, true)                                                                  \
    X(drawLabelNoneGlyph, FixedBox, 20, 16, true)                                                                      \
    X(drawPlayNextGlyph, FrameRelative, 16, 16, false)                                                                 \
    X(drawGoToOnSelectionGlyph, FrameRelative, 20, 16, false)                                                          \
    X(drawCloudGlyph, FrameRelative, 16, 16, true)                                                                     \
    X(drawUpNextListGlyph, FrameRelative, 20, 20, false)                                                               \
    X(drawMarkListGlyph, FrameRelative, 20, 16, false)                                                                 \
    X(drawStereoSeparationModeGlyph, FixedBox, 20, 16, false)

// Only the name is used here. The other four arguments are accepted because a row passes five, and
// the preprocessor then drops them, so FixedBox and FrameRelative need no definition for this
// expansion. For example, the row (drawLabelFilterGlyph, FixedBox, 12, 12, false) turns into "void
// drawLabelFilterGlyph(QPainter &, const QColor &, const QRectF &);". The semicolon belongs inside
// the macro because the rows have no separators between them. If the parameter types change, the
// definitions must change with them: C++ would otherwise take an old definition as a separate
// overload, and calls to the declared one would fail at link time.
#define PRACTYX_DECLARE_GLYPH(name, layout, w, h, stroked) void name(QPainter &, const QColor &, const QRectF &);
// The expansion happens at global scope, before the namespace opens, so the definitions have to be
// global as well. No semicolon follows because each row already ends with its own. A new row is
// enough to declare a routine, but if its definition is forgotten the compiler accepts it and the
// linker complains only once something uses it. Arguments are matched by position, so an extra
// column means changing each macro that is handed to the table. Swapping width and height, say 12,
// 16 for the 16, 12 of drawLabelShuffleGlyph, would go unnoticed here, as this expansion ignores
// both. A row added at the end also needs a backslash on the row before it, or the table stops
// short. The helper macro is undefined straight afterwards so that its name does not leak into
// including files, while the table itself is kept.
PRACTYX_GLYPHS(PRACTYX_DECLARE_GLYPH)
#undef PRACTYX_DECLARE_GLYPH

namespace PractyxArtwork {
// The fixed colours some glyphs keep whatever colour they are given.
QColor darkRedColor();
// Like the colour above, this takes no argument and returns its QColor by value, so a caller can
// adjust its own copy, for instance the alpha, without changing what the next caller receives. A
// glyph that uses it therefore does not follow the colour it was passed for that part of the
// drawing.
QColor shadowColor();
// The logo mark's outline: a disc of `radius` whose lower-right quarter is
// filled out to a square corner.
QPainterPath badgePath(QPointF centre, qreal radius);
} // namespace PractyxArtwork
