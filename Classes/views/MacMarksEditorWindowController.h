#pragma once
// The separate window that edits one mark: its label, short label, time and
// note, each written to the stored mark when the field is left and shown
// again as the store has it. Made once per host and kept; showing it again
// reuses it. Main thread only.
#include "Controllers.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <memory>

class CVLAudioMark;
class CVLAudioMarkProxy;
class CVLKVOManager;
class CVLTimeIntervalFormatter;

class MacMarksEditorWindowController : public pf::ui::WindowController {
public:
    MacMarksEditorWindowController();
    ~MacMarksEditorWindowController() override;

    // Held weakly: the playback controller owns the proxies.
    std::shared_ptr<CVLAudioMarkProxy> selectedAudioMarkProxy() const { return m_proxy.lock(); }
    void setSelectedAudioMarkProxy(const std::shared_ptr<CVLAudioMarkProxy> &proxy);

    QLineEdit *labelField() const { return m_label; }
    QLineEdit *shortLabelField() const { return m_shortLabel; }
    QLineEdit *timeField() const { return m_time; }
    QPlainTextEdit *noteField() const { return m_note; }

protected:
    void loadWindow() override;

private:
    std::shared_ptr<CVLAudioMark> mark() const;
    void observeMark();
    void refreshFields();
    void writeField(const QString &key);

    std::weak_ptr<CVLAudioMarkProxy> m_proxy;
    std::shared_ptr<CVLKVOManager> m_kvo;
    std::shared_ptr<CVLTimeIntervalFormatter> m_formatter;
    QPointer<QLineEdit> m_label, m_shortLabel, m_time;
    QPointer<QPlainTextEdit> m_note;
};
