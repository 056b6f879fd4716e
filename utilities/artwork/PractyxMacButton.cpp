#include "PractyxMacButton.h"

#include "PractyxGlyphs.h"

#include <QHash>
#include <QStringList>

namespace {

enum InsetSide : unsigned { kTop = 1, kLeft = 2, kBottom = 4, kRight = 8 };

struct Row {
    ImageDrawFunction defaultGlyph;
    ImageDrawFunction onGlyph;    // null: the row has none
    ImageDrawFunction mixedGlyph; // null: the row has none
    unsigned insets;              // the sides that receive 1.0
    QSizeF size;
};

struct Table {
    QHash<QString, Row> rows;
    QStringList order;
};

// Built once, on first use.
const Table &table()
{
    static const Table t = [] {
        const std::pair<const char *, Row> rows[] = {
        {"labelLoop", {&drawLabelLoopGlyph, nullptr, nullptr, kTop, QSizeF(20, 16)}},
        {"labelLoopOnce", {&drawLabelLoopOnceGlyph, nullptr, nullptr, kTop, QSizeF(20, 16)}},
        {"labelLoopOffOnOnce", {&drawLabelLoopGlyph, &drawLabelLoopGlyph, &drawLabelLoopOnceGlyph, kTop, QSizeF(20, 16)}},
        {"labelStepper", {&drawLabelStepperGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelDelay", {&drawLabelDelayGlyph, &drawLabelDelayGlyph, &drawLabelDelayMixedGlyph, kTop | kRight, QSizeF(20, 16)}},
        {"labelA", {&drawLabelAGlyph, nullptr, nullptr, kTop | kLeft, QSizeF(20, 16)}},
        {"labelB", {&drawLabelBGlyph, nullptr, nullptr, kTop | kRight, QSizeF(20, 16)}},
        {"labelX", {&drawLabelXGlyph, nullptr, nullptr, kTop, QSizeF(20, 16)}},
        {"labelReplay", {&drawLabelReplayGlyph, nullptr, nullptr, kTop | kRight, QSizeF(20, 16)}},
        {"labelPlay", {&drawLabelPlayGlyph, &drawLabelPlayOnGlyph, nullptr, kTop, QSizeF(20, 16)}},
        {"labelTranscribePlay", {&drawLabelTranscribePlayGlyph, &drawLabelPlayOnGlyph, nullptr, kTop, QSizeF(20, 16)}},
        {"labelSkip", {&drawLabelSkipGlyph, nullptr, nullptr, kTop | kLeft, QSizeF(20, 16)}},
        {"labelTranscribeSkip", {&drawLabelTranscribeSkipGlyph, nullptr, nullptr, kTop | kLeft, QSizeF(20, 16)}},
        {"labelRewind", {&drawLabelRewindGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelForward", {&drawLabelForwardGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelShuffle", {&drawLabelShuffleGlyph, nullptr, nullptr, 0, QSizeF(16, 12)}},
        {"labelPlus", {&drawLabelPlusGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelMinus", {&drawLabelMinusGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelSharp", {&drawLabelSharpGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelFlat", {&drawLabelFlatGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelNextMark", {&drawLabelNextMarkGlyph, nullptr, nullptr, kTop | kLeft, QSizeF(20, 16)}},
        {"labelPrevMark", {&drawLabelPrevMarkGlyph, nullptr, nullptr, kTop | kRight, QSizeF(20, 16)}},
        {"labelSongs", {&drawLabelSongsGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelArtists", {&drawLabelArtistsGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelPlaylists", {&drawLabelPlaylistsGlyph, nullptr, nullptr, kTop, QSizeF(20, 16)}},
        {"labelAlbums", {&drawLabelAlbumsGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelAdd", {&drawLabelAddGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelDelete", {&drawLabelDeleteGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelToggleAddDeleteMark", {&drawLabelToggleAddDeleteMarkGlyph, &drawLabelToggleAddDeleteMarkOnGlyph, nullptr, kTop | kLeft, QSizeF(20, 16)}},
        {"labelToggleAddDeleteLoopMark", {&drawLabelToggleAddDeleteLoopMarkGlyph, &drawLabelToggleAddDeleteLoopMarkOnGlyph, nullptr, kTop | kLeft, QSizeF(20, 16)}},
        {"labelToggleMarks", {&drawLabelToggleMarksGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelMic", {&drawLabelMicGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelIPod", {&drawLabelIPodGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelPan", {&drawLabelPanGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelGain", {&drawLabelGainGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelAudioMark", {&drawLabelToggleMarksGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelMarkAutoPlay", {&drawLabelMarkAutoPlayGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelSegue", {&drawLabelSegueGlyph, nullptr, nullptr, kTop, QSizeF(20, 16)}},
        {"labelITunesMusic", {&drawLabelITunesMusicGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelUpdate", {&drawLabelUpdateGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelList", {&drawLabelListGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelEQBypass", {&drawLabelEQBypassGlyph, &drawLabelEQBypassOnGlyph, nullptr, 0, QSizeF(20, 16)}},
        {"labelEQBypassInput", {&drawLabelEQBypassInputGlyph, &drawLabelEQBypassInputOnGlyph, nullptr, 0, QSizeF(20, 16)}},
        {"labelEQBypassMusic", {&drawLabelEQBypassMusicGlyph, &drawLabelEQBypassMusicOnGlyph, nullptr, 0, QSizeF(20, 16)}},
        {"labelSSBypass", {&drawLabelSSBypassGlyph, &drawLabelSSBypassGlyph, nullptr, 0, QSizeF(20, 16)}},
        {"tunesMode", {&drawTunesModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"waveformMode", {&drawWaveformModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"EQMode", {&drawEQModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"stereoSeparationMode", {&drawStereoSeparationModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"lyricsMode", {&drawLyricsModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"marksMode", {&drawMarksModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"bottomMode", {&drawBottomModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"volumeMin", {&drawVolumeMinGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"volumeMax", {&drawVolumeMaxGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelPractyxs", {&drawLabelPractyxsGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelFilter", {&drawLabelFilterGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"autoLoopBetweenMarks", {&drawAutoLoopBetweenMarksGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"playNext", {&drawPlayNextGlyph, nullptr, nullptr, 0, QSizeF(16, 16)}},
        {"goToOnSelection", {&drawGoToOnSelectionGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"cloud", {&drawCloudGlyph, nullptr, nullptr, 0, QSizeF(16, 16)}},
        {"labelAll", {&drawLabelAllGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelNone", {&drawLabelNoneGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelPauseFadeout", {&drawLabelPauseFadeoutGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"labelTranscribeReplay", {&drawLabelTranscribeReplayGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        {"upNextList", {&drawUpNextListGlyph, nullptr, nullptr, 0, QSizeF(20, 20)}},
        {"markList", {&drawMarkListGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        };
        Table built;
        for (const auto &[name, row] : rows) {
            built.rows.insert(QString::fromLatin1(name), row);
            built.order << QString::fromLatin1(name);
        }
        return built;
    }();
    return t;
}

} // namespace

QSizeF PractyxMacButton::getDrawingFunctionForLabelType(const QString &labelType,
                                                        ImageDrawFunction *defaultImageDrawFunction,
                                                        ImageDrawFunction *onImageDrawFunction,
                                                        ImageDrawFunction *mixedImageDrawFunction,
                                                        PractyxEdgeInsets *insets)
{
    const QSizeF unknownSize(20, 16);
    if (labelType.isNull())
        return unknownSize;
    const auto found = table().rows.constFind(labelType);
    if (found == table().rows.cend())
        return unknownSize;
    const Row &row = *found;
    if (defaultImageDrawFunction)
        *defaultImageDrawFunction = row.defaultGlyph;
    if (onImageDrawFunction && row.onGlyph)
        *onImageDrawFunction = row.onGlyph;
    if (mixedImageDrawFunction && row.mixedGlyph)
        *mixedImageDrawFunction = row.mixedGlyph;
    if (insets) {
        if (row.insets & kTop)
            insets->top = 1.0;
        if (row.insets & kLeft)
            insets->left = 1.0;
        if (row.insets & kBottom)
            insets->bottom = 1.0;
        if (row.insets & kRight)
            insets->right = 1.0;
    }
    return row.size;
}

QStringList PractyxMacButton::labelTypes()
{
    return table().order;
}
