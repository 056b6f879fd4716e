/*
 * Ties a widget's properties to key paths of observed objects, in both directions. Values reported
 * by a binding reach the widget through apply and applyValue; the user's edits are caught by the
 * signals and event filter set up in connectEdits and leave through writeBack. The two paths share
 * m_applying, which is set while a reported value is put into the widget, so that the change
 * signals this causes are not taken for edits. Text takes a longer way out: commitText parses it
 * with the formatter first, and a refused entry stays in the field with its error. One instance
 * belongs to each widget it is asked for, found again through a dynamic property.
 */
#include "CVLControlBindings.h"
#include "CVLValueTransformers.h"

#include "CVLValueTransformer.h"
#include "Format.h"
#include "Log.h"
#include "NSObject_CVLObserving.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolTip>

namespace {

const QString kValue = QStringLiteral("value");
const QString kEnabled = QStringLiteral("enabled");
const QString kHidden = QStringLiteral("hidden");
const QString kToolTip = QStringLiteral("toolTip");
const QString kTitle = QStringLiteral("title");
const QString kTextColor = QStringLiteral("textColor");
const QString kSelectedIndex = QStringLiteral("selectedIndex");
// Dynamic property under which a widget carries its bindings object; forWidget writes it and
// existingForWidget reads it, which keeps the object to one per widget.
const char *const kBindingsProperty = "cvlControlBindings";
// Looking for word boundaries in a text this long takes longer than anyone
// waits (a settings file may carry one): it wraps at any character.
constexpr qsizetype kWrapAnywhereLength = 10000;

// The kinds listed here need a matching branch in applyValue, and in connectEdits if the user can
// change them; otherwise "value" could be bound without any effect.
bool hasValue(const QWidget *w)
{
    if (qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QLabel *>(w) ||
        qobject_cast<const QLineEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w) ||
        qobject_cast<const QSpinBox *>(w) || qobject_cast<const QDoubleSpinBox *>(w))
        return true;
    // A button counts only if it is checkable when asked. The constructor asks once, so a button
    // has to be made checkable before its bindings are created.
    const auto *button = qobject_cast<const QAbstractButton *>(w);
    return button && button->isCheckable();
}

bool hasTitle(const QWidget *w)
{
    // The window case is the fallback of the "title" branch in apply: a widget that is neither
    // button nor group box gets its window title set.
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QGroupBox *>(w) || w->isWindow();
}

bool hasSelectedIndex(const QWidget *w)
{
    return qobject_cast<const QComboBox *>(w) || qobject_cast<const QTabBar *>(w) ||
           qobject_cast<const QTabWidget *>(w);
}

} // namespace

// The constructor hands this list to the standard manager once, so it reflects the state of the
// widget at that moment. A null widget has no names at all.
QStringList CVLControlBindings::standardBindingNames(const QWidget *widget)
{
    QStringList names;
    if (!widget)
        return names;
    if (hasValue(widget))
        names << kValue;
    names << kEnabled << kHidden << kToolTip;
    if (hasTitle(widget))
        names << kTitle;
    names << kTextColor;
    if (hasSelectedIndex(widget))
        names << kSelectedIndex;
    return names;
}

CVLControlBindings *CVLControlBindings::existingForWidget(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    // The class declares no Q_OBJECT, so qobject_cast cannot tell it apart and dynamic_cast is
    // used. An unset property yields a null pointer, which passes through as null.
    return dynamic_cast<CVLControlBindings *>(widget->property(kBindingsProperty).value<QObject *>());
}

CVLControlBindings *CVLControlBindings::forWidget(QWidget *widget)
{
    if (!widget)
        return nullptr;
    if (auto *existing = existingForWidget(widget))
        return existing;
    auto *bindings = new CVLControlBindings(widget);
    // Stored as a plain QObject pointer, the very type existingForWidget asks the variant for. The
    // widget owns the object as its parent, so the property needs no clean-up.
    widget->setProperty(kBindingsProperty, QVariant::fromValue<QObject *>(bindings));
    return bindings;
}

CVLControlBindings::CVLControlBindings(QWidget *widget) : QObject(widget), m_widget(widget)
{
    // Bind options name the program's transformers; they must be there.
    CVLValueTransformers::registerNamedTransformers();
    // The callback holds a guarded pointer because the manager is shared and may live longer than
    // this object; a report arriving after that is dropped.
    const QPointer<CVLControlBindings> self(this);
    m_standard = CVLBindingManager::bindingManagerForParent(standardBindingNames(widget), {},
                                                            [self](const QString &binding, const QVariant &value) {
                                                                if (self)
                                                                    self->apply(binding, value);
                                                            });
    // Remembered before anything is bound, so that showError can bring back a tool tip set by
    // hand.
    m_toolTip = widget->toolTip();
    connectEdits();
}

CVLControlBindings::~CVLControlBindings()
{
    unbindAll();
}

void CVLControlBindings::addManager(std::shared_ptr<CVLBindingManager> manager)
{
    if (manager)
        m_managers.push_back(std::move(manager));
}

bool CVLControlBindings::bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                              const QVariantMap &options)
{
    // The managers are tried in the order they were added, and the first that accepts the name
    // ends the search. The standard manager sees only names that all of them turned down.
    for (const auto &manager : m_managers)
        if (manager->bind(binding, object, keyPath, options))
            return true;
    return m_standard->bind(binding, object, keyPath, options);
}

bool CVLControlBindings::unbind(const QString &binding)
{
    for (const auto &manager : m_managers)
        if (manager->unbind(binding))
            return true;
    return m_standard->unbind(binding);
}

void CVLControlBindings::unbindAll()
{
    for (const auto &manager : m_managers)
        manager->unbindAll();
    m_standard->unbindAll();
}

std::optional<QVariantMap> CVLControlBindings::infoForBinding(const QString &binding) const
{
    // Here handles() decides, not whether anything is bound: once a manager handles the name, its
    // answer stands even when empty, and the standard manager is not asked.
    for (const auto &manager : m_managers)
        if (manager->handles(binding))
            return manager->infoForBinding(binding);
    return m_standard->infoForBinding(binding);
}

QStringList CVLControlBindings::exposedBindings() const
{
    QStringList names = m_standard->bindingKeys();
    // The list is threaded through the managers, each receiving the names gathered so far.
    for (const auto &manager : m_managers)
        names = manager->exposedBindingsWithSuperBindings(names);
    names.removeDuplicates(); // a name the widget's own manager takes over is listed once
    return names;
}

void CVLControlBindings::setFormatter(std::shared_ptr<CVLFormatter> formatter)
{
    m_formatter = std::move(formatter);
    // The validator is a child of the field and shares the formatter. Without a formatter the null
    // validator lifts the restriction on typing.
    if (auto *field = qobject_cast<QLineEdit *>(m_widget.data()))
        field->setValidator(m_formatter ? new CVLFormatterValidator(m_formatter, field) : nullptr);
    // The last reported value is shown again in the new format, without waiting for the model to
    // change.
    if (m_standard->isBound(kValue))
        applyValue(m_shownValue);
}

bool CVLControlBindings::continuouslyUpdates() const
{
    // An unbound "value" has no info and therefore counts as not continuous.
    const auto info = m_standard->infoForBinding(kValue);
    return info && info->value(NSContinuouslyUpdatesValueBindingOption).toBool();
}

QString CVLControlBindings::displayText(const QVariant &value, bool editing) const
{
    // The editing form is asked for only by a text field that has the focus; labels and plain-text
    // fields take the display form.
    if (m_formatter)
        return editing ? m_formatter->editingStringForObjectValue(value) : m_formatter->stringForObjectValue(value);
    return pf::isNilOrNull(value) ? QString() : value.toString();
}

void CVLControlBindings::apply(const QString &binding, const QVariant &value)
{
    QWidget *w = m_widget;
    if (!w)
        return;
    // Setters below emit the same signals as the user's actions; with this flag up, their handlers
    // write nothing back.
    m_applying = true;
    if (binding == kValue) {
        applyValue(value);
    } else if (binding == kEnabled) {
        w->setEnabled(value.toBool());
    } else if (binding == kHidden) {
        w->setHidden(value.toBool());
    } else if (binding == kToolTip) {
        // The new tip is always remembered but held back while an error is showing; showError puts
        // it up once the error is gone.
        m_toolTip = pf::isNilOrNull(value) ? QString() : value.toString();
        if (m_errorText.isEmpty())
            w->setToolTip(m_toolTip);
    } else if (binding == kTitle) {
        const QString title = pf::isNilOrNull(value) ? QString() : value.toString();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            button->setText(title);
        else if (auto *box = qobject_cast<QGroupBox *>(w))
            box->setTitle(title);
        else
            w->setWindowTitle(title);
    } else if (binding == kTextColor) {
        QPalette palette = w->palette();
        const QColor colour = value.value<QColor>();
        if (colour.isValid()) {
            palette.setColor(QPalette::WindowText, colour);
            palette.setColor(QPalette::Text, colour);
            palette.setColor(QPalette::ButtonText, colour);
            w->setPalette(palette);
        } else {
            // Anything that is not a valid colour puts the default palette back, so the widget
            // inherits its colours again.
            w->setPalette(QPalette());
        }
    } else if (binding == kSelectedIndex) {
        // Nil becomes -1, which means no selection in a combo box, whereas toInt would turn it
        // into 0 and select the first entry.
        const int index = pf::isNilOrNull(value) ? -1 : value.toInt();
        if (auto *combo = qobject_cast<QComboBox *>(w))
            combo->setCurrentIndex(index);
        else if (auto *bar = qobject_cast<QTabBar *>(w))
            bar->setCurrentIndex(index);
        else if (auto *tabs = qobject_cast<QTabWidget *>(w))
            tabs->setCurrentIndex(index);
    }
    m_applying = false;
}

void CVLControlBindings::applyValue(const QVariant &value)
{
    QWidget *w = m_widget;
    // The earlier state is restored at the end because apply calls this with the flag already up,
    // while setFormatter and the Escape key call it directly with the flag down.
    const bool wasApplying = m_applying;
    m_applying = true;
    // Kept for Escape and setFormatter, which both show this value again.
    m_shownValue = value;
    if (auto *field = qobject_cast<QLineEdit *>(w)) {
        // A placeholder stands for a value the object does not have: shown
        // greyed in the empty field, never as text one could edit.
        bool placeholder = false;
        // The model is read again here because the reported value may already be the placeholder
        // itself. Only the raw value tells: it is nil with a null placeholder among the options,
        // or it is a marker.
        if (const auto info = m_standard->infoForBinding(kValue)) {
            const pf::ObjectRef object = pf::objectFromVariant(info->value(NSObservedObjectKey));
            if (object) {
                const QVariant raw =
                    object->valueForKeyPath(info->value(NSObservedKeyPathKey).toString()).valueOr(QVariant());
                placeholder = (pf::isNilOrNull(raw) && info->contains(NSNullPlaceholderBindingOption)) ||
                              CVLBindingMarkers::isMarker(raw);
            }
        }
        field->setText(placeholder ? QString() : displayText(value, field->hasFocus()));
        field->setPlaceholderText(placeholder && !pf::isNilOrNull(value) ? value.toString() : QString());
        // commitText goes by this flag, so a field that merely received a value writes nothing
        // when editing finishes.
        field->setModified(false);
        showError({});
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(w)) {
        const QString shown = displayText(value, false);
        // Setting equal text again would move the cursor and drop the undo history, for instance
        // when a continuous edit is reported back while the user types.
        if (text->toPlainText() != shown) {
            // The old text goes first, so that it is never laid out again in the other mode.
            text->clear();
            text->setWordWrapMode(shown.size() > kWrapAnywhereLength ? QTextOption::WrapAnywhere
                                                                     : QTextOption::WrapAtWordBoundaryOrAnywhere);
            text->setPlainText(shown);
        }
        text->document()->setModified(false);
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        label->setText(displayText(value, false));
    } else if (auto *slider = qobject_cast<QAbstractSlider *>(w)) {
        // Nil goes to the low end of the range; fractions are rounded, so 2.6 sets 3.
        slider->setValue(pf::isNilOrNull(value) ? slider->minimum() : qRound(value.toDouble()));
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(w)) {
        spin->setValue(value.toDouble());
    } else if (auto *spin = qobject_cast<QSpinBox *>(w)) {
        spin->setValue(value.toInt());
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        button->setChecked(!pf::isNilOrNull(value) && value.toBool());
    }
    m_applying = wasApplying;
}

void CVLControlBindings::connectEdits()
{
    QWidget *w = m_widget;
    if (auto *field = qobject_cast<QLineEdit *>(w)) {
        connect(field, &QLineEdit::editingFinished, this, [this] { commitText(false); });
        // textEdited is emitted for the user's typing only, not for setText, so showing a value
        // does not start a commit.
        connect(field, &QLineEdit::textEdited, this, [this] {
            if (continuouslyUpdates())
                commitText(true);
        });
        // The filter is what lets Escape bring the bound value back.
        field->installEventFilter(this);
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(w)) {
        // Many lines have no end of editing of their own: leaving the field is it.
        text->installEventFilter(this);
        // This signal also comes when the program sets the text; commitText tells the two apart by
        // m_applying.
        connect(text, &QPlainTextEdit::textChanged, this, [this] {
            if (continuouslyUpdates())
                commitText(true);
        });
    } else if (auto *slider = qobject_cast<QAbstractSlider *>(w)) {
        connect(slider, &QAbstractSlider::valueChanged, this, [this](int v) {
            if (!m_applying)
                writeBack(kValue, v);
        });
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(w)) {
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this](double v) {
            if (!m_applying)
                writeBack(kValue, v);
        });
    } else if (auto *spin = qobject_cast<QSpinBox *>(w)) {
        connect(spin, &QSpinBox::valueChanged, this, [this](int v) {
            if (!m_applying)
                writeBack(kValue, v);
        });
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        connect(button, &QAbstractButton::toggled, this, [this](bool on) {
            if (!m_applying)
                writeBack(kValue, on);
        });
    }
    // Shared by the three index controls, none of which has a "value" binding, so the branches
    // above do not touch them.
    const auto indexChanged = [this](int index) {
        if (!m_applying)
            writeBack(kSelectedIndex, index);
    };
    if (auto *combo = qobject_cast<QComboBox *>(w))
        connect(combo, &QComboBox::currentIndexChanged, this, indexChanged);
    else if (auto *bar = qobject_cast<QTabBar *>(w))
        connect(bar, &QTabBar::currentChanged, this, indexChanged);
    else if (auto *tabs = qobject_cast<QTabWidget *>(w))
        connect(tabs, &QTabWidget::currentChanged, this, indexChanged);
}

// With continuous true this runs at each change of the text and skips the modified check. With
// false it ends an edit and writes only if the text was modified, so merely passing through a
// field leaves the model alone.
void CVLControlBindings::commitText(bool continuous)
{
    if (auto *text = qobject_cast<QPlainTextEdit *>(m_widget.data())) {
        if (m_applying || (!continuous && !text->document()->isModified()))
            return;
        // Cleared before writing, so that leaving the field again without typing does not write a
        // second time.
        if (!continuous)
            text->document()->setModified(false);
        writeBack(kValue, text->toPlainText());
        return;
    }
    auto *field = qobject_cast<QLineEdit *>(m_widget.data());
    if (!field || m_applying || (!continuous && !field->isModified()))
        return;
    // Without a formatter the string itself is written; with one, getObjectValue replaces it by
    // the parsed object.
    QVariant value = field->text();
    if (m_formatter) {
        QString errorText;
        if (!m_formatter->getObjectValue(value, field->text(), errorText)) {
            // The entry stays for the user to mend; nothing is written.
            showError(errorText.isEmpty() ? QStringLiteral("Invalid value") : errorText);
            // The field remains modified here, so the next end of editing tries the entry again.
            return;
        }
    }
    showError({});
    if (!continuous)
        field->setModified(false);
    writeBack(kValue, value);
}

void CVLControlBindings::showError(const QString &errorText)
{
    // The same error is not popped up again at each further keystroke, and clearing when there is
    // no error costs nothing.
    if (errorText == m_errorText)
        return;
    m_errorText = errorText;
    QWidget *w = m_widget;
    if (!w)
        return;
    // An invalid QVariant removes the dynamic property instead of leaving an empty one.
    w->setProperty("cvlErrorText", errorText.isEmpty() ? QVariant() : QVariant(errorText));
    w->setToolTip(errorText.isEmpty() ? m_toolTip : errorText);
    // The error also pops up at once under the lower left corner, without waiting for the mouse to
    // hover.
    if (!errorText.isEmpty() && w->isVisible())
        QToolTip::showText(w->mapToGlobal(QPoint(0, w->height())), errorText, w);
}

bool CVLControlBindings::eventFilter(QObject *watched, QEvent *event)
{
    // Opening a popup such as the context menu takes the focus for a moment only and does not
    // count as leaving the field.
    if (watched == m_widget && event->type() == QEvent::FocusOut && qobject_cast<QPlainTextEdit *>(m_widget) &&
        static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
        commitText(false);
    if (watched == m_widget && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_standard->isBound(kValue)) {
        // Escape gives up the entry and shows the bound value again.
        applyValue(m_shownValue);
        // The key is consumed, so it does not also reach the widget or close a dialog around it.
        // When "value" is unbound, Escape takes its usual way.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CVLControlBindings::writeBack(const QString &binding, QVariant value)
{
    // Unbound: kept by the control.
    (void)writeBackThroughInfo(m_standard->infoForBinding(binding), std::move(value));
}

// Returns true as soon as there is a target, even if the model refuses the value; a refusal is
// only logged. The value is passed on as given, with no transformer applied.
bool CVLControlBindings::setValueNowThroughInfo(const std::optional<QVariantMap> &info, const QVariant &value)
{
    const pf::ObjectRef object = info ? pf::objectFromVariant(info->value(NSObservedObjectKey)) : nullptr;
    const QString keyPath = info ? info->value(NSObservedKeyPathKey).toString() : QString();
    if (!object || keyPath.isEmpty())
        return false;
    if (const pf::Status status = NSObject_CVLObserving::cvlSetValue(object.get(), value, keyPath); !status)
        PF_LOG(QStringLiteral("%1 refused %2: %3").arg(object->description(), keyPath, status.error().description()));
    return true;
}

bool CVLControlBindings::writeBackThroughInfo(const std::optional<QVariantMap> &info, QVariant value)
{
    if (!info)
        return false;
    const pf::ObjectRef object = pf::objectFromVariant(info->value(NSObservedObjectKey));
    const QString keyPath = info->value(NSObservedKeyPathKey).toString();
    if (!object || keyPath.isEmpty())
        return false;
    if (const auto transformer = CVLBindingManager::transformerFromOptions(*info)) {
        // Still counts as handled: false would tell the caller that nothing is bound and that it
        // should keep the value itself.
        if (!transformer->allowsReverseTransformation())
            return true; // the model's value cannot be told from what the control shows
        value = transformer->reverseTransformedValue(value);
    }
    // The block may run later, so it holds the target weakly: a pending write does not keep the
    // object alive and is skipped once the object is gone.
    const pf::WeakObjectRef weak = object;
    NSObject_CVLObserving::cvlPerformBlock(object.get(), [weak, keyPath, value] {
        if (const auto target = weak.lock()) {
            const pf::Status status = target->setValueForKeyPath(keyPath, value);
            if (!status.ok())
                PF_LOG(pf::format("%@ refused %@: %@", target, keyPath, status.error()));
        }
    });
    return true;
}
