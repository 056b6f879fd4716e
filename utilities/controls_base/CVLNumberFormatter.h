#pragma once
// Numbers in text fields, knobs and labels: optional units after the number,
// a kilo letter, a clamp to a range and a default for an empty entry. The
// playback-parameter formatters build on it (CVLPlaybackParamNumberFormatter.h).
#include "CVLBindingManager.h"
#include "CVLFormatter.h"
#include "CVLPlaybackParamsRange.h"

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
    [[nodiscard]] QString stringForObjectValue(const QVariant &value) const override;
    // Not a number: no text. Else the editing closure's text, or the display text.
    [[nodiscard]] QString editingStringForObjectValue(const QVariant &value) const override;
    // An empty entry gives the default (0 without one); a number, then with
    // units set a run of kilo letters (when supported) and the units; anything
    // left over is refused, as is a number no double holds.
    [[nodiscard]] bool getObjectValue(QVariant &value, const QString &string, QString &errorText) const override;

    [[nodiscard]] const StringForValueBlock &stringForValueBlock() const { return m_stringForValueBlock; }
    void setStringForValueBlock(StringForValueBlock block) { m_stringForValueBlock = std::move(block); }
    [[nodiscard]] const StringForValueBlock &editingStringForValueBlock() const { return m_editingStringForValueBlock; }
    void setEditingStringForValueBlock(StringForValueBlock block) { m_editingStringForValueBlock = std::move(block); }
    [[nodiscard]] const ValueForDoubleBlock &valueForDoubleBlock() const { return m_valueForDoubleBlock; }
    void setValueForDoubleBlock(ValueForDoubleBlock block) { m_valueForDoubleBlock = std::move(block); }

    [[nodiscard]] QString unitsString() const { return m_unitsString; }
    void setUnitsString(const QString &units) { changeValue("unitsString", m_unitsString, units); }
    [[nodiscard]] bool supportsKilo() const { return m_supportsKilo; }
    void setSupportsKilo(bool on) { changeValue("supportsKilo", m_supportsKilo, on); }
    [[nodiscard]] QVariant valueDefault() const { return m_valueDefault; }
    void setValueDefault(const QVariant &value) { changeValue("valueDefault", m_valueDefault, value); }
    [[nodiscard]] CVLPlaybackParamsRange range() const { return m_range; }
    void setRange(CVLPlaybackParamsRange range) { changeValue("range", m_range, range); }
    // Two doubles (a range, or a list of two numbers), minimum first; anything
    // else, nil included, is the full range.
    void setRangeFromValue(const QVariant &value);
    [[nodiscard]] bool rangeCheck() const { return m_rangeCheck; }
    void setRangeCheck(bool on) { changeValue("rangeCheck", m_rangeCheck, on); }

    pf::Status setNilValueForKey(const QString &key) override;

    // Bindings "valueDefault", "range" and "unitsString" (subclasses add theirs).
    virtual bool bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                      const QVariantMap &options = {});
    virtual bool unbind(const QString &binding);
    [[nodiscard]] virtual std::optional<QVariantMap> infoForBinding(const QString &binding) const;
    [[nodiscard]] virtual QStringList exposedBindings() const;
    [[nodiscard]] const std::shared_ptr<CVLBindingManager> &bindingManager() const { return m_bindingManager; }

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

namespace NSCell_CVLEnhancements {
// A cell's value as display text: nothing for no value; the formatter's text,
// or the value's own description without one.
QString formattedString(const QVariant &value, const CVLFormatter *formatter);
} // namespace NSCell_CVLEnhancements
