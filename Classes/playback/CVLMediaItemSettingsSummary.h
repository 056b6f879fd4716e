#pragma once
// A summary of one song's settings: a several-line text of the music path
// ("Music": tempo, pitch, gain, pan, equalizer, stereo separation, effects)
// and, when the live input has anything to show, of the input ("Fusebox"),
// plus a one-line plain text of the input settings. The playback controller
// owns one and hands it each new current song; the Get Info window keeps its
// own for the song it shows. It refers back to the controller and the
// configuration without owning them.
//
// Each watched value recomputes only its own detail and drops the cached
// texts; they are rebuilt when next read, so a burst of changes (a slider
// drag) costs one build per read. Both texts announce a change only when the
// new cache differs from the old (manual notification). Main thread only,
// except the effect-switch notification, which only schedules work.
#include "Object.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <array>
#include <cstddef>
#include <memory>

class AudioPlaybackController;
class CVLConfigData;
class CVLEqualizerData;
class CVLKeyValueObserver;
class CVLMediaItemLocalData;
class CVLPlaybackParams;
class QTextDocument;
namespace pf {
class KeyWatch;
}

// The summary text: runs of (text, kind) and the colour of every run. It has
// no setters: a new text replaces it.
class CVLSettingsSummaryText : public pf::Object {
public:
    enum class RunKind { Label, Sublabel, Value };
    struct Run {
        QString text;
        RunKind kind = RunKind::Value;
        bool operator==(const Run &) const = default;
    };

    // Layout of the runs: one left tab stop and the head indent at 55 points,
    // lines at most 15 points high.
    static constexpr double kTabStop = 55;
    static constexpr double kLineHeight = 15;

    CVLSettingsSummaryText(QList<Run> runs, QColor color);

    [[nodiscard]] const QList<Run> &runs() const { return m_runs; }
    [[nodiscard]] QColor color() const { return m_color; }
    // The runs' texts one after the other ("\t" and "\n" included).
    [[nodiscard]] QString plainText() const;
    [[nodiscard]] bool isEqual(const CVLSettingsSummaryText &other) const;
    // Replaces the document's content with the runs: labels and sublabels in
    // the 11-point system font, values in the bold 13-point one, each
    // paragraph styled by the kind of the run that starts it (a label's first
    // line starts at 0, every other line at the 55-point indent).
    void layInto(QTextDocument &document) const;

    [[nodiscard]] static QFont labelFont();
    [[nodiscard]] static QFont valueFont();

private:
    QList<Run> m_runs;
    QColor m_color;
};

class CVLMediaItemSettingsSummary : public pf::Object {
    PF_KEY_TABLE
public:
    using Text = std::shared_ptr<CVLSettingsSummaryText>;
    using Params = std::shared_ptr<CVLPlaybackParams>;
    using EqData = std::shared_ptr<CVLEqualizerData>;

    static inline const QString kSettingsSummaryKey = QStringLiteral("settingsSummary");
    static inline const QString kInputSettingsSummaryKey = QStringLiteral("inputSettingsSummary");

    CVLMediaItemSettingsSummary();
    ~CVLMediaItemSettingsSummary() override;

    [[nodiscard]] std::shared_ptr<AudioPlaybackController> playbackController() const { return m_controller.lock(); }
    // Re-binds whenever the controller's current song changes.
    void setPlaybackController(const std::shared_ptr<AudioPlaybackController> &controller);
    [[nodiscard]] std::shared_ptr<CVLConfigData> configData() const { return m_config.lock(); }
    // Re-binds whenever one of the configuration's global switches changes.
    void setConfigData(const std::shared_ptr<CVLConfigData> &config);

    [[nodiscard]] std::shared_ptr<CVLMediaItemLocalData> mild() const { return m_mild; }
    // Binds to the song and recomputes every detail (on the song's queue); the
    // same song again does nothing.
    void setMild(const std::shared_ptr<CVLMediaItemLocalData> &mild);

    [[nodiscard]] QColor summaryColor() const { return m_summaryColor; }
    // Applies to texts built afterwards.
    void setSummaryColor(const QColor &color) { m_summaryColor = color; }

    // The cached texts, built first when stale.
    [[nodiscard]] Text settingsSummary() const;
    [[nodiscard]] QString inputSettingsSummary() const;
    // Store a cache value; announced only when it differs (nil-safe).
    void setSettingsSummary(const Text &text);
    void setInputSettingsSummary(const QString &text);

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

    // ---- the details (nil: the line is left out) ----
    [[nodiscard]] QString tempoDetails() const { return m_tempoDetails; }
    [[nodiscard]] QString pitchDetails() const { return m_pitchDetails; }
    [[nodiscard]] QString mediaGainDetails() const { return m_mediaGainDetails; }
    [[nodiscard]] QString mediaPanDetails() const { return m_mediaPanDetails; }
    [[nodiscard]] QString mediaPanLabel() const { return m_mediaPanLabel; }
    [[nodiscard]] QString mediaEqDetails() const { return m_mediaEqDetails; }
    [[nodiscard]] QString stereoSeparationDetails() const { return m_stereoSeparationDetails; }
    [[nodiscard]] QString mediaEffectsDetails() const { return m_mediaEffectsDetails; }
    [[nodiscard]] QString inputGainDetails() const { return m_inputGainDetails; }
    [[nodiscard]] QString inputPanDetails() const { return m_inputPanDetails; }
    [[nodiscard]] QString inputPanLabel() const { return m_inputPanLabel; }
    [[nodiscard]] QString inputEqDetails() const { return m_inputEqDetails; }
    [[nodiscard]] QString inputEffectsDetails() const { return m_inputEffectsDetails; }

    // The parameter objects now read (for a song that is not current: its own).
    [[nodiscard]] Params tempoPlaybackParams() const { return m_tempoParams; }
    [[nodiscard]] Params pitchPlaybackParams() const { return m_pitchParams; }

private:
    enum class Detail {
        InputEffects,
        MediaEffects,
        InputEq,
        MediaEq,
        InputGain,
        InputPan,
        MediaGain,
        MediaPan,
        Tempo,
        Pitch,
        StereoSeparation,
        Count
    };

    void setupMildKVOs();
    void clearMildKVOs();
    void rebindOnSongQueue();
    // Follows `object` for the detail (the detail's keys never change); an
    // initial follow computes the text at once.
    void observe(Detail detail, const pf::ObjectRef &object, bool initial = false);
    [[nodiscard]] static pf::KeyWatch &detailWatch(Detail detail);
    void update(Detail detail);
    void doUpdateDetails();
    void updateDetails();
    void enabledParameterChangeNotification(const QVariantMap &userInfo);
    void staleAfter(Detail detail);
    [[nodiscard]] Text buildSettingsSummary() const;
    [[nodiscard]] QString buildInputSettingsSummary() const;

    std::weak_ptr<AudioPlaybackController> m_controller;
    std::weak_ptr<CVLConfigData> m_config;
    std::shared_ptr<CVLMediaItemLocalData> m_mild;
    QColor m_summaryColor = Qt::white;
    // Caches, filled by the readers.
    mutable Text m_settingsSummary;
    mutable QString m_inputSettingsSummary;

    QString m_equalizerLabel, m_tempoLabel, m_pitchLabel, m_gainLabel, m_effectsLabel, m_stereoSeparationLabel;
    QString m_musicHeading, m_inputHeading;
    QString m_mediaPanLabel, m_inputPanLabel;
    QString m_tempoDetails, m_pitchDetails, m_mediaGainDetails, m_mediaPanDetails, m_mediaEqDetails,
        m_stereoSeparationDetails, m_mediaEffectsDetails;
    QString m_inputGainDetails, m_inputPanDetails, m_inputEqDetails, m_inputEffectsDetails;

    Params m_tempoParams, m_pitchParams, m_mediaGainParams, m_mediaPanParams, m_inputGainParams, m_inputPanParams,
        m_stereoSeparationParams;
    EqData m_mediaEqData, m_inputEqData;

    // The object each detail follows, through that detail's watch.
    std::array<pf::ObjectRef, std::size_t(Detail::Count)> m_followed;
    std::shared_ptr<CVLKeyValueObserver> m_currentItemKvo, m_globalsKvo;
};
