#pragma once
// Numbers in text fields, knobs and labels: CVLNumberFormatter with optional
// units after the number, a kilo letter, a clamp to a range and a default for
// an empty entry; CVLPlaybackParamNumberFormatter for one playback parameter,
// whose texts, units, clamping and default come from the playback-parameter
// model and the playback controller; and the four that fix the parameter.
#include "CVLBindingManager.h"
#include "CVLFormatter.h"
#include "CVLKeyValueObserver.h"
#include "CVLPlaybackParamsProvider.h"
#include "CVLPlaybackParamsRangeProcotol.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class CVLNumberFormatter : public CVLFormatter {
    PF_KEY_TABLE
public:
    using StringForValueBlock = std::function<QString(const QVariant &number)>;
    using ValueForDoubleBlock = std::function<QVariant(double)>;

    // The largest finite doubles, so that the clamp lets every number through.
    static constexpr CVLPlaybackParamsRange kFullRange{-1.7976931348623157e308, 1.7976931348623157e308};

    CVLNumberFormatter();
    ~CVLNumberFormatter() override;

    // Not a number: no text. Else the display closure's text, or "%f".
    QString stringForObjectValue(const QVariant &value) const override;
    // Not a number: no text. Else the editing closure's text, or the display text.
    QString editingStringForObjectValue(const QVariant &value) const override;
    // An empty entry gives the default (0 without one); a number, then with
    // units set a run of kilo letters (when supported) and the units; anything
    // left over is refused, as is a number no double holds.
    bool getObjectValue(QVariant &value, const QString &string, QString &errorText) const override;

    const StringForValueBlock &stringForValueBlock() const { return m_stringForValueBlock; }
    void setStringForValueBlock(StringForValueBlock block) { m_stringForValueBlock = std::move(block); }
    const StringForValueBlock &editingStringForValueBlock() const { return m_editingStringForValueBlock; }
    void setEditingStringForValueBlock(StringForValueBlock block)
    {
        m_editingStringForValueBlock = std::move(block);
    }
    const ValueForDoubleBlock &valueForDoubleBlock() const { return m_valueForDoubleBlock; }
    void setValueForDoubleBlock(ValueForDoubleBlock block) { m_valueForDoubleBlock = std::move(block); }

    QString unitsString() const { return m_unitsString; }
    void setUnitsString(const QString &units) { changeValue("unitsString", m_unitsString, units); }
    bool supportsKilo() const { return m_supportsKilo; }
    void setSupportsKilo(bool on) { changeValue("supportsKilo", m_supportsKilo, on); }
    QVariant valueDefault() const { return m_valueDefault; }
    void setValueDefault(const QVariant &value) { changeValue("valueDefault", m_valueDefault, value); }
    CVLPlaybackParamsRange range() const { return m_range; }
    void setRange(CVLPlaybackParamsRange range) { changeValue("range", m_range, range); }
    // Two doubles (a range, or a list of two numbers), minimum first; anything
    // else, nil included, is the full range.
    void setRangeFromValue(const QVariant &value);
    bool rangeCheck() const { return m_rangeCheck; }
    void setRangeCheck(bool on) { changeValue("rangeCheck", m_rangeCheck, on); }

    pf::Status setNilValueForKey(const QString &key) override;

    // Bindings "valueDefault", "range" and "unitsString" (subclasses add theirs).
    virtual bool bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                      const QVariantMap &options = {});
    virtual bool unbind(const QString &binding);
    virtual std::optional<QVariantMap> infoForBinding(const QString &binding) const;
    virtual QStringList exposedBindings() const;
    const std::shared_ptr<CVLBindingManager> &bindingManager() const { return m_bindingManager; }

private:
    StringForValueBlock m_stringForValueBlock;
    StringForValueBlock m_editingStringForValueBlock;
    ValueForDoubleBlock m_valueForDoubleBlock;
    QString m_unitsString;
    bool m_supportsKilo = false;
    QVariant m_valueDefault;
    CVLPlaybackParamsRange m_range = kFullRange;
    bool m_rangeCheck = false;
    std::shared_ptr<CVLBindingManager> m_bindingManager;
};

class CVLPlaybackParamNumberFormatter : public CVLNumberFormatter {
    PF_KEY_TABLE
public:
    CVLPlaybackParamNumberFormatter();
    ~CVLPlaybackParamNumberFormatter() override;

    int parameter() const { return m_parameter; }
    // Also sets the units of the type (full style, the current option).
    void setParameter(int type);
    QString parameterKey() const { return m_parameterKey; }
    // Announced only on a real change; selects the type and the default.
    void setParameterKey(const QString &key);
    bool incremental() const { return m_incremental; }
    void setIncremental(bool on) { changeValue("incremental", m_incremental, on); }
    int controlNameStyle() const { return m_controlNameStyle; }
    void setControlNameStyle(int style) { changeValue("controlNameStyle", m_controlNameStyle, style); }
    // The pan mode of pan names and units; later changes leave the units alone.
    int option() const { return m_option; }
    void setOption(int option) { changeValue("option", m_option, option); }
    bool manualValueDefault() const { return m_manualValueDefault; }
    // On: the default stops following the default playback parameters and
    // keeps its last value.
    void setManualValueDefault(bool on);

    pf::Status setNilValueForKey(const QString &key) override;
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

    // "parameterKey", "option", "incremental", "controlNameStyle",
    // "manualValueDefault", then the number formatter's.
    bool bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
              const QVariantMap &options = {}) override;
    bool unbind(const QString &binding) override;
    std::optional<QVariantMap> infoForBinding(const QString &binding) const override;
    QStringList exposedBindings() const override;
    const std::shared_ptr<CVLBindingManager> &parameterBindingManager() const
    {
        return m_parameterBindingManager;
    }

protected:
    virtual void setupValueDefaultBinding();

private:
    int m_parameter = 0;
    QString m_parameterKey;
    bool m_incremental = false;
    int m_controlNameStyle = 0;
    int m_option = 0;
    bool m_manualValueDefault = false;
    std::shared_ptr<CVLBindingManager> m_parameterBindingManager;
};

class CVLTempoFormatter : public CVLPlaybackParamNumberFormatter {
public:
    CVLTempoFormatter();
    ~CVLTempoFormatter() override;

protected:
    // Its own observation of the default tempo, started once and kept
    // whatever manualValueDefault says.
    void setupValueDefaultBinding() override;

private:
    std::shared_ptr<pf::Object> m_observer;
    std::shared_ptr<CVLKeyValueObserver> m_valueDefaultKvo;
};

class CVLPitchFormatter : public CVLPlaybackParamNumberFormatter {
public:
    CVLPitchFormatter();
};

// A parameter of the music ("file") or of the input: `file` selects the key.
class CVLFileOrInputParamFormatter : public CVLPlaybackParamNumberFormatter {
    PF_KEY_TABLE
public:
    bool file() const { return m_file; }
    void setFile(bool file);

protected:
    CVLFileOrInputParamFormatter(QString fileKey, QString inputKey);

private:
    QString m_fileKey;
    QString m_inputKey;
    bool m_file = false;
};

// Music or input gain in dB.
class CVLGainFormatter : public CVLFileOrInputParamFormatter {
public:
    CVLGainFormatter();
};

// Music or input pan.
class CVLPanFormatter : public CVLFileOrInputParamFormatter {
public:
    CVLPanFormatter();
};

namespace NSCell_CVLEnhancements {
// A cell's value as display text: nothing for no value; the formatter's text,
// or the value's own description without one.
QString formattedString(const QVariant &value, const CVLFormatter *formatter);
} // namespace NSCell_CVLEnhancements
