#pragma once
// One preset slot as the interface shows it. A slot stands for a stored
// preset of the current song, or, when empty, for its own slot number. With a
// preset the slot mirrors the preset's name, title, slot, colour and flags
// into plain observable properties, keeps the button's colours and the
// one-line texts of each settings group up to date, and writes edits of those
// properties into the preset. An empty slot is a dark-grey button titled "-".
//
// Used on the main thread. The thirteen mirrored keys and what the slot
// stands for announce only real changes.
#include "Object.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class CVLKeyValueObserver;
class CVLModelEffect;
class CVLModelPractyxPreset;

class PractyxPresetProxy : public pf::Object {
    PF_KEY_TABLE
public:
    using Ref = std::shared_ptr<PractyxPresetProxy>;
    using Preset = std::shared_ptr<CVLModelPractyxPreset>;

    // A slot standing for nothing, for the empty slot `slot`, or for `preset`.
    [[nodiscard]] static Ref create();
    [[nodiscard]] static Ref proxyForSlot(quint64 slot);
    [[nodiscard]] static Ref proxyForPreset(const Preset &preset);
    ~PractyxPresetProxy() override;

    // ---- what the slot stands for ----

    // A preset (as an object), a slot number, or nil.
    [[nodiscard]] QVariant representedObject() const;
    void setRepresentedObject(const QVariant &object);
    [[nodiscard]] Preset preset() const { return m_preset; }
    void setPreset(const Preset &preset);
    // Whether the slot stands for that stored preset (one stored object, in
    // whatever context it was fetched), for that slot number, or for what the
    // other slot stands for.
    [[nodiscard]] bool representsPreset(const CVLModelPractyxPreset *preset) const;
    [[nodiscard]] bool representsSlot(quint64 slot) const;
    [[nodiscard]] bool represents(const PractyxPresetProxy &other) const;

    // ---- the thirteen mirrored keys, in this order ----
    [[nodiscard]] static const QStringList &modifiableKeys();

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString &name);
    // "-" for an empty slot; else the preset's title, or `defaultButtonName`.
    [[nodiscard]] QString buttonName() const { return m_buttonName; }
    void setButtonName(const QString &title);
    [[nodiscard]] QVariant buttonIndex() const { return m_buttonIndex; }
    void setButtonIndex(const QVariant &index);
    [[nodiscard]] QString backgroundColorName() const { return m_backgroundColorName; }
    void setBackgroundColorName(const QString &name);
    [[nodiscard]] bool setInputEq() const { return m_flags[InputEq]; }
    void setSetInputEq(bool on) { setFlag(InputEq, on); }
    [[nodiscard]] bool setMediaEq() const { return m_flags[MediaEq]; }
    void setSetMediaEq(bool on) { setFlag(MediaEq, on); }
    [[nodiscard]] bool setPitch() const { return m_flags[Pitch]; }
    void setSetPitch(bool on) { setFlag(Pitch, on); }
    [[nodiscard]] bool setTempo() const { return m_flags[Tempo]; }
    void setSetTempo(bool on) { setFlag(Tempo, on); }
    [[nodiscard]] bool setInputGainPan() const { return m_flags[InputGainPan]; }
    void setSetInputGainPan(bool on) { setFlag(InputGainPan, on); }
    [[nodiscard]] bool setMediaGainPan() const { return m_flags[MediaGainPan]; }
    void setSetMediaGainPan(bool on) { setFlag(MediaGainPan, on); }
    [[nodiscard]] bool setInputEffects() const { return m_flags[InputEffects]; }
    void setSetInputEffects(bool on) { setFlag(InputEffects, on); }
    [[nodiscard]] bool setMediaEffects() const { return m_flags[MediaEffects]; }
    void setSetMediaEffects(bool on) { setFlag(MediaEffects, on); }
    [[nodiscard]] bool holdDown() const { return m_flags[HoldDown]; }
    void setHoldDown(bool on) { setFlag(HoldDown, on); }

    // The slot number as the user's locale writes it.
    [[nodiscard]] QString defaultButtonName() const { return m_defaultButtonName; }

    // ---- what the button shows ----
    [[nodiscard]] QColor backgroundColor() const { return m_backgroundColor; }
    [[nodiscard]] QColor textColor() const { return m_textColor; }
    [[nodiscard]] QString inputEqDetails() const { return m_details[InputEqText]; }
    [[nodiscard]] QString mediaEqDetails() const { return m_details[MediaEqText]; }
    [[nodiscard]] QString inputGainPanDetails() const { return m_details[InputGainPanText]; }
    [[nodiscard]] QString mediaGainPanDetails() const { return m_details[MediaGainPanText]; }
    [[nodiscard]] QString inputEffectsDetails() const { return m_details[InputEffectsText]; }
    [[nodiscard]] QString mediaEffectsDetails() const { return m_details[MediaEffectsText]; }
    [[nodiscard]] QString tempoDetails() const { return m_details[TempoText]; }
    [[nodiscard]] QString pitchDetails() const { return m_details[PitchText]; }
    // Refreshes the equalizer texts (and with `includeGainPan` the gain and
    // pan texts) later, on the preset's queue; without a preset every text
    // is cleared at once.
    void updateDetails() { updateDetailsIncludeGainPan(false); }
    void updateDetailsIncludeGainPan(bool includeGainPan);

    QString description() const override;
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

private:
    enum Flag {
        InputEq,
        MediaEq,
        Pitch,
        Tempo,
        InputGainPan,
        MediaGainPan,
        InputEffects,
        MediaEffects,
        HoldDown,
        FlagCount
    };
    enum Text {
        InputEqText,
        MediaEqText,
        InputGainPanText,
        MediaGainPanText,
        InputEffectsText,
        MediaEffectsText,
        TempoText,
        PitchText,
        TextCount
    };

    void setFlag(Flag flag, bool on);
    // Writes a mirrored key: into the preset when there is one (the mirror
    // brings it back), else into the slot's own value.
    void writeMirrored(const QString &key, const QVariant &value);
    void doSetPreset(const Preset &preset);
    void doSetButtonIndex(const QVariant &index);
    // Takes a mirrored value that changed (or is about to be shown).
    void doSetValueForKeyPath(const QVariant &value, const QString &key);
    QString buttonNameForButtonName(const QString &title) const;
    void updateDefaultButtonName();
    void setupBackgroundColor();
    void setText(Text text, const QString &value);
    static QString detailsFromModelEffectsSet(const QList<std::shared_ptr<CVLModelEffect>> &effects);
    void updateEqDetails(bool input);
    void updateGainPanDetails(bool input);
    void observe(const Preset &preset);
    void stopObserving();

    QVariant m_representedObject;
    Preset m_preset;
    QString m_name, m_buttonName, m_backgroundColorName, m_defaultButtonName;
    QVariant m_buttonIndex;
    bool m_flags[FlagCount] = {};
    QColor m_backgroundColor, m_textColor;
    QString m_details[TextCount];
    QList<std::shared_ptr<CVLKeyValueObserver>> m_observations;
};
