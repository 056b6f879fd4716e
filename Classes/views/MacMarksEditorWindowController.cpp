#include "MacMarksEditorWindowController.h"

#include "CVLAudioMark.h"
#include "CVLAudioMarkProxy.h"
#include "CVLKVOManager.h"
#include "CVLTimeIntervalFormatter.h"
#include "MainWindowViewsSupport.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

using MainWindowViewsSupport::text;

namespace {
namespace markseditorwindow {

const QString kLabel = QStringLiteral("label");
const QString kShortLabel = QStringLiteral("shortLabel");
const QString kTime = QStringLiteral("time");
const QString kNote = QStringLiteral("textNote");

// A note field that leaves on Tab instead of typing one, so the window stays
// reachable by keyboard.
class NoteEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    std::function<void()> left;

protected:
    void focusOutEvent(QFocusEvent *event) override
    {
        QPlainTextEdit::focusOutEvent(event);
        if (left)
            left();
    }
};

} // namespace markseditorwindow
} // namespace

using namespace markseditorwindow;

MacMarksEditorWindowController::MacMarksEditorWindowController()
    : m_kvo(std::make_shared<CVLKVOManager>()), m_formatter(CVLTimeIntervalFormatter::marksAndPlayback())
{
}

MacMarksEditorWindowController::~MacMarksEditorWindowController()
{
    m_kvo->removeAllKvos();
}

std::shared_ptr<CVLAudioMark> MacMarksEditorWindowController::mark() const
{
    const auto proxy = m_proxy.lock();
    return proxy ? proxy->audioMark() : nullptr;
}

void MacMarksEditorWindowController::setSelectedAudioMarkProxy(const std::shared_ptr<CVLAudioMarkProxy> &proxy)
{
    m_proxy = proxy;
    observeMark();
    refreshFields();
}

void MacMarksEditorWindowController::observeMark()
{
    m_kvo->removeAllKvos();
    const auto stored = mark();
    if (!stored)
        return;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    m_kvo->addKvoWithObject(stored, this, QStringList{kLabel, kShortLabel, kTime, kNote},
                            pf::KeyValueObservingOptionNew, CVLKVOBlockMethodMainAsync, nullptr,
                            [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                                if (auto self = std::static_pointer_cast<MacMarksEditorWindowController>(weak.lock()))
                                    self->refreshFields();
                            });
}

void MacMarksEditorWindowController::refreshFields()
{
    if (!m_label)
        return;
    const auto stored = mark();
    QString label, shortLabel, note;
    double time = 0;
    if (stored)
        stored->cvlPerformBlockAndWait([&] {
            if (stored->isDeleted())
                return;
            label = stored->label();
            shortLabel = stored->shortLabel();
            note = stored->textNote();
            time = stored->timeAsInterval();
        });
    const bool editable = stored != nullptr;
    for (QLineEdit *field : {m_label.data(), m_shortLabel.data(), m_time.data()})
        field->setEnabled(editable);
    m_note->setEnabled(editable);
    if (!m_label->hasFocus())
        m_label->setText(label);
    if (!m_shortLabel->hasFocus())
        m_shortLabel->setText(shortLabel);
    if (!m_time->hasFocus())
        m_time->setText(editable ? m_formatter->stringForTimeInterval(time) : QString());
    if (!m_note->hasFocus() && m_note->toPlainText() != note)
        m_note->setPlainText(note);
}

void MacMarksEditorWindowController::writeField(const QString &key)
{
    const auto stored = mark();
    if (!stored || !m_label)
        return;
    QVariant value;
    if (key == kLabel)
        value = m_label->text();
    else if (key == kShortLabel)
        value = m_shortLabel->text();
    else if (key == kNote)
        value = m_note->toPlainText();
    else if (key == kTime) {
        QVariant parsed;
        QString error;
        if (!m_formatter->getObjectValue(parsed, m_time->text(), error)) {
            refreshFields(); // text it cannot read: show the stored time again
            return;
        }
        value = parsed.toDouble();
    }
    // The store applies its own rules (trimming, clamping); the field shows what it kept.
    stored->cvlPerformBlock([stored, key, value] {
        if (stored->isDeleted())
            return;
        if (key == kTime)
            stored->setTimeAsInterval(value.toDouble());
        else
            (void)stored->setValueForKey(key, value);
    });
}

void MacMarksEditorWindowController::loadWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("marksEditorWindow"));
    window->setWindowTitle(text("Edit Mark"));
    auto *layout = new QVBoxLayout(window);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    auto field = [&](const char *title, const QString &key) {
        auto *edit = new QLineEdit(window);
        edit->setObjectName(key + QStringLiteral("Field"));
        edit->setAccessibleName(text(title));
        form->addRow(text(title), edit);
        QObject::connect(edit, &QLineEdit::editingFinished, window, [this, key] { writeField(key); });
        return edit;
    };
    m_label = field("Label", kLabel);
    m_shortLabel = field("Short Label", kShortLabel);
    m_time = field("Time", kTime);
    auto *note = new NoteEdit(window);
    note->setObjectName(QStringLiteral("textNoteField"));
    note->setAccessibleName(text("Note"));
    note->setTabChangesFocus(true);
    note->left = [this] { writeField(kNote); };
    m_note = note;
    form->addRow(text("Note"), note);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, window);
    buttons->button(QDialogButtonBox::Ok)->setText(text("OK"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, window, [window] { window->close(); });
    layout->addWidget(buttons);
    setWindow(window);
    refreshFields();
}
