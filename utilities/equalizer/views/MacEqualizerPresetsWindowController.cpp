/*
 * Shows one preset as a list row, with picture, name and description, and edits the two texts in
 * place. The list fills a row through setObjectValue, and both fields stay read-only until
 * beginEditing unlocks one. The event filter passes presses on a read-only field to the list, and
 * commits a field being edited when it loses focus. A typed name goes first to the formatter,
 * which asks the equalizer controller, and then to the controller's update; a refusal at either
 * step leaves the field in editing with the reason shown below it.
 */
#include "MacEqualizerPresetsWindowController.h"

#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLControllers.h"
#include "CVLEqualizerPreset.h"
#include "CVLKVOManager.h"
#include "CVLMacUIView.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "Format.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NSView_CVLEnhancements.h"
#include "PRPAlertView.h"
#include "Predicate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <mutex>

namespace presetrows {

QString text(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

// A read-only name shows the row behind it; an edited one its own field.
void setNameFieldEditing(QLineEdit *field, bool editing)
{
    field->setReadOnly(!editing);
    QPalette palette = field->palette();
    // The editing colour comes from the application's palette, because the field's own Base was
    // overwritten with transparent when it was last read-only.
    palette.setColor(QPalette::Base, editing ? QApplication::palette().color(QPalette::Base) : QColor(Qt::transparent));
    field->setPalette(palette);
}

} // namespace presetrows

// ---- name formatter ----

bool CVLMacEqualizerPresetNameFormatter::getObjectValue(QVariant &value, const QString &string,
                                                        QString &errorText) const
{
    // The controller is held weakly. Once it is gone there is nobody to ask, and the name is
    // accepted unchecked. On a refusal value stays untouched and only errorText is set.
    if (const auto controller = m_equalizerController.lock()) {
        pf::Error error;
        if (!controller->equalizerPresetValidNewName(m_preset.lock(), string, &error)) {
            errorText = error.userInfo.value(kCVLEqualizerPresetErrorReasonKey).toString();
            return false;
        }
    }
    // The text is passed on exactly as typed, without trimming, and a reason left in errorText by
    // an earlier call is cleared.
    value = string;
    errorText.clear();
    return true;
}

// ---- one row ----

CVLMacEqualizerPresetTableCellView::CVLMacEqualizerPresetTableCellView(MacEqualizerPresetsViewController *list, int row,
                                                                       QWidget *parent)
    : QFrame(parent), m_list(list), m_row(row), m_nameFormatter(std::make_shared<CVLMacEqualizerPresetNameFormatter>())
{
    setObjectName(QStringLiteral("presetRow%1").arg(row));
    // setSelected changes only the background role. A child widget paints that role only when it
    // fills its own background, so without this line the selection would not show.
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(6);
    m_imageView = new QLabel(this);
    m_imageView->setFixedSize(80, 60);
    m_imageView->setScaledContents(true);
    layout->addWidget(m_imageView, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_nameField = new QLineEdit(this);
    m_nameField->setObjectName(QStringLiteral("presetNameField"));
    m_nameField->setFrame(false);
    presetrows::setNameFieldEditing(m_nameField, false);
    // Click focus keeps both text fields out of the Tab order, here and for the description below.
    m_nameField->setFocusPolicy(Qt::ClickFocus);
    QFont bold = m_nameField->font();
    bold.setBold(true);
    m_nameField->setFont(bold);
    m_nameField->setAccessibleName(presetrows::text(QStringLiteral("Preset Name")));
    m_descriptionField = new QPlainTextEdit(this);
    m_descriptionField->setObjectName(QStringLiteral("presetDescriptionField"));
    m_descriptionField->setFrameShape(QFrame::NoFrame);
    m_descriptionField->setReadOnly(true);
    m_descriptionField->setFocusPolicy(Qt::ClickFocus);
    m_descriptionField->setFont(MacEqualizerPresetsViewController::detailsFont());
    // The row's height is measured for exactly this width: the table's less 110.
    m_descriptionField->document()->setDocumentMargin(4);
    // A scroll bar would narrow the text and wrap it differently from the width the row's height
    // was measured for.
    m_descriptionField->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_descriptionField->setPlaceholderText(presetrows::text(QStringLiteral("Preset Description")));
    m_descriptionField->setAccessibleName(presetrows::text(QStringLiteral("Preset Description")));
    // An unfilled viewport lets the row's colour, selected or not, show behind the description.
    m_descriptionField->viewport()->setAutoFillBackground(false);
    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("presetNameError"));
    // The reason is shown literally, so a "<" in it is not read as markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #d03030;"));
    m_errorLabel->hide();
    texts->addWidget(m_nameField);
    texts->addWidget(m_errorLabel);
    texts->addWidget(m_descriptionField, 1);
    layout->addLayout(texts, 1);
    // The description needs two watched objects: a scroll area gets its mouse events on the
    // viewport, but keys and focus changes on the editor itself.
    for (QObject *watched : {static_cast<QObject *>(m_nameField), static_cast<QObject *>(m_descriptionField),
                             static_cast<QObject *>(m_descriptionField->viewport())})
        watched->installEventFilter(this);
    // A refused name stays in the field with its reason shown: nothing more to do here.
    QObject::connect(m_nameField, &QLineEdit::returnPressed, this, [this] { (void)commitName(); });
}

// The row shares ownership of the preset, while the formatter keeps only a weak reference to it.
// The fields show the localized texts.
void CVLMacEqualizerPresetTableCellView::setObjectValue(const std::shared_ptr<CVLEqualizerPreset> &preset)
{
    m_preset = preset;
    m_nameFormatter->setPreset(preset);
    if (!preset)
        return;
    m_nameField->setText(preset->nameLocalized());
    // setText leaves the cursor at the end, which would scroll a long name to its tail.
    m_nameField->setCursorPosition(0);
    m_descriptionField->setPlainText(preset->detailsLocalized());
    refreshImage();
}

void CVLMacEqualizerPresetTableCellView::refreshImage()
{
    const QImage image = m_preset ? m_preset->uiImage() : QImage();
    // A missing picture sets an empty pixmap, so the one shown before does not linger.
    m_imageView->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

void CVLMacEqualizerPresetTableCellView::setEqualizerController(const std::shared_ptr<EqualizerController> &controller)
{
    m_equalizerController = controller;
    m_nameFormatter->setEqualizerController(controller);
}

void CVLMacEqualizerPresetTableCellView::setSelected(bool selected)
{
    m_selected = selected;
    setBackgroundRole(selected ? QPalette::Highlight : QPalette::Base);
    setForegroundRole(selected ? QPalette::HighlightedText : QPalette::Text);
}

bool CVLMacEqualizerPresetTableCellView::isEditing() const
{
    return !m_nameField->isReadOnly() || !m_descriptionField->isReadOnly();
}

// Unlocks the field without asking whether this list or row may be edited; the caller has to
// decide that first. A widget that is neither field changes nothing.
void CVLMacEqualizerPresetTableCellView::beginEditing(QWidget *field)
{
    if (field == m_nameField) {
        presetrows::setNameFieldEditing(m_nameField, true);
        m_nameField->setFocus(Qt::OtherFocusReason);
        m_nameField->selectAll();
    } else if (field == m_descriptionField) {
        m_descriptionField->setReadOnly(false);
        m_descriptionField->setFocus(Qt::OtherFocusReason);
    }
}

// Only locks the field again and stores nothing. Because the event filter skips read-only fields,
// the focus loss that follows does not commit a second time.
void CVLMacEqualizerPresetTableCellView::endEditing(QWidget *field)
{
    if (field == m_nameField) {
        presetrows::setNameFieldEditing(m_nameField, false);
        m_nameField->deselect();
        m_nameField->setCursorPosition(0);
    } else {
        m_descriptionField->setReadOnly(true);
    }
}

void CVLMacEqualizerPresetTableCellView::showError(const QString &text)
{
    m_errorText = text;
    m_errorLabel->setText(text);
    m_errorLabel->setVisible(!text.isEmpty());
    // With no error, a row of the user's own list gets the editing hint and a predefined one an
    // empty tip.
    m_nameField->setToolTip(text.isEmpty() && m_list->userDefinedPresets()
                                ? presetrows::text(QStringLiteral("Click to edit the preset name."))
                                : text);
}

bool CVLMacEqualizerPresetTableCellView::commitName()
{
    // Returns true when there is nothing to commit, and also for a nested call, so true does not
    // by itself mean that a name was stored.
    if (m_nameField->isReadOnly() || m_committing || !m_preset)
        return true;
    // A refusal's alert or a focus change must not commit the same entry twice.
    m_committing = true;
    const QString typed = m_nameField->text();
    bool accepted = true;
    if (typed != m_preset->name()) {
        QVariant value;
        QString errorText;
        accepted = m_nameFormatter->getObjectValue(value, typed, errorText);
        const auto controller = m_equalizerController.lock();
        pf::Error error;
        if (accepted && controller &&
            !controller->equalizerUpdatePreset(m_preset, value.toString(), QString(), 0, &error)) {
            accepted = false;
            errorText = error.userInfo.value(kCVLEqualizerPresetErrorReasonKey).toString();
        }
        if (!accepted) {
            showError(errorText);
            // The commit may have been started by the field losing focus, so the field takes it
            // back to let the user correct the entry.
            m_nameField->setFocus(Qt::OtherFocusReason);
        }
    }
    if (accepted) {
        showError({});
        endEditing(m_nameField);
    }
    m_committing = false;
    return accepted;
}

void CVLMacEqualizerPresetTableCellView::commitDescription()
{
    if (m_descriptionField->isReadOnly() || !m_preset)
        return;
    const QString typed = m_descriptionField->toPlainText();
    // Editing ends before the controller is called, so a focus change during the update finds the
    // field read-only and cannot commit again.
    endEditing(m_descriptionField);
    if (typed == m_preset->detailsLocalized())
        return;
    if (const auto controller = m_equalizerController.lock()) {
        pf::Error error;
        // Unlike a refused name, a refused description is not kept for correction: the stored text
        // replaces it without a message.
        if (!controller->equalizerUpdatePreset(m_preset, m_preset->name(), typed, 0, &error))
            m_descriptionField->setPlainText(m_preset->detailsLocalized());
    }
}

bool CVLMacEqualizerPresetTableCellView::eventFilter(QObject *watched, QEvent *event)
{
    // Whatever is not the name field counts as the description, which covers its viewport too.
    QWidget *field = watched == m_nameField ? static_cast<QWidget *>(m_nameField) : m_descriptionField;
    const bool readOnly = field == m_nameField ? m_nameField->isReadOnly() : m_descriptionField->isReadOnly();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // The press is swallowed, so a read-only field never places a cursor; the list decides
        // from the row, modifiers and field what to select or edit.
        if (readOnly) {
            m_list->rowPressed(m_row, static_cast<QMouseEvent *>(event)->modifiers(), field);
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        // In a read-only field a double click is the list's load action; in one being edited it
        // keeps its usual meaning of selecting a word.
        if (readOnly) {
            m_list->tableViewDoubleClickAction(m_row);
            return true;
        }
        break;
    case QEvent::FocusOut:
        if (field == m_nameField && !readOnly)
            (void)commitName(); // a refusal keeps the field editing by itself
        else if (field == m_descriptionField && !readOnly)
            commitDescription();
        break;
    case QEvent::KeyPress:
        // Locking the field here also keeps the later focus loss from committing the abandoned
        // entry. Escape in the description has no such handling.
        if (field == m_nameField && !readOnly && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Gives up the entry: the stored name again.
            showError({});
            m_nameField->setText(m_preset ? m_preset->nameLocalized() : QString());
            endEditing(m_nameField);
            return true;
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void CVLMacEqualizerPresetTableCellView::mousePressEvent(QMouseEvent *event)
{
    // Presses on the picture or the error label end up here as well, since labels leave them to
    // their parent. Null tells the list that no text field was hit.
    m_list->rowPressed(m_row, event->modifiers(), nullptr);
}

void CVLMacEqualizerPresetTableCellView::mouseDoubleClickEvent(QMouseEvent *)
{
    m_list->tableViewDoubleClickAction(m_row);
}
