#pragma once
// Numbers of one playback parameter: CVLPlaybackParamNumberFormatter, whose
// texts, units, clamping and default come from the playback-parameter model
// and the playback controller, and the four that fix the parameter.
#include "CVLBindingManager.h"
#include "CVLKeyValueObserver.h"
#include "CVLNumberFormatter.h"
#include "CVLPlaybackParamsProvider.h"

#include <QString>
#include <QVariant>
#include <memory>

class CVLPlaybackParamNumberFormatter : public CVLNumberFormatter {
    PF_KEY_TABLE
public:
    CVLPlaybackParamNumberFormatter();
    ~CVLPlaybackParamNumberFormatter() override;

    [[nodiscard]] int parameter() const { return m_parameter; }
    // Also sets the units of the type (full style, the current option).
    void setParameter(int type);
    [[nodiscard]] QString parameterKey() const { return m_parameterKey; }
    // Announced only on a real change; selects the type and the default.
    void setParameterKey(const QString &key);
    [[nodiscard]] bool incremental() const { return m_incremental; }
    void setIncremental(bool on) { changeValue("incremental", m_incremental, on); }
    [[nodiscard]] int controlNameStyle() const { return m_controlNameStyle; }
    void setControlNameStyle(int style) { changeValue("controlNameStyle", m_controlNameStyle, style); }
    // The pan mode of pan names and units; later changes leave the units alone.
    [[nodiscard]] int option() const { return m_option; }
    void setOption(int option) { changeValue("option", m_option, option); }
    [[nodiscard]] bool manualValueDefault() const { return m_manualValueDefault; }
    // On: the default stops following the default playback parameters and
    // keeps its last value.
    void setManualValueDefault(bool on);

    pf::Status setNilValueForKey(const QString &key) override;
    [[nodiscard]] bool automaticallyNotifiesObserversForKey(const QString &key) const override;

    // "parameterKey", "option", "incremental", "controlNameStyle",
    // "manualValueDefault", then the number formatter's.
    bool bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
              const QVariantMap &options = {}) override;
    bool unbind(const QString &binding) override;
    [[nodiscard]] std::optional<QVariantMap> infoForBinding(const QString &binding) const override;
    [[nodiscard]] QStringList exposedBindings() const override;
    [[nodiscard]] const std::shared_ptr<CVLBindingManager> &parameterBindingManager() const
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
    [[nodiscard]] bool file() const { return m_file; }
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
