/*
 * Shows one row of the marks list and lets its fields be edited in place. setObjectValue hands the
 * cell a proxy: the fields are bound to that proxy's keys, and observations on it keep the time
 * ranges, type button, background and placeholders in step. A proxy without an audio mark is the
 * Segue row, which uses the same widgets shifted sideways and has no note field. Which row's note
 * is being edited is kept by the table, not the cell, so the layout asks the table each time.
 * Focus changes drive the editing states, and their follow-up work mostly runs later from the
 * event loop.
 */
#include "MacMarksTableCellView.h"

#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLAudioMarkProxy.h"
#include "CVLConfigData.h"
#include "CVLControlBindings.h"
#include "CVLKVOManager.h"
#include "CVLMacUIView.h"
#include "CVLNSButton.h"
#include "CVLTimeIntervalFormatter.h"
#include "MacMarksTypeMenu.h"
#include "MainWindowViewsSupport.h"
#include "NSString_CVLDrawing.h"
#include "Responder.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

using MainWindowViewsSupport::text;

MacMarksTableViewProtocol::~MacMarksTableViewProtocol() = default;

namespace {
namespace macmarkstablecellview {

using Change = QVariantMap;
using Reaction = std::function<void(MacMarksTableCellView &, const Change &)>;

// Observes `object` for the cell; the reaction runs only while the cell lives.
void observe(CVLKVOManager &kvo, const pf::ObjectRef &object, const QStringList &keys,
             pf::KeyValueObservingOptions options, MacMarksTableCellView *cell, Reaction reaction)
{
    // The block holds the cell through a QPointer and tests it at delivery, so a change that
    // arrives after the cell is destroyed does nothing. Reactions get the cell as an argument and
    // need not capture it.
    QPointer<MacMarksTableCellView> guarded = cell;
    kvo.addKvoWithObject(
        object, &kvo, keys, options, CVLKVOBlockMethodMainAsync, nullptr,
        [guarded, reaction](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (guarded)
                reaction(*guarded, change);
        });
}

// Orders the two ends, so callers may pass them either way round: timeRange(42, 0) gives 0 to 42.
CVLTimeIntervalFormatter::Range timeRange(double a, double b)
{
    return {std::min(a, b), std::max(a, b)};
}

} // namespace macmarkstablecellview
} // namespace

using namespace macmarkstablecellview;

// There are two formatters because the two time fields have different limits: a loop's start is
// bounded by its end, and its end by its start and the song's duration.
MacMarksTableCellView::MacMarksTableCellView(QWidget *parent)
    : QWidget(parent), m_kvo(std::make_shared<CVLKVOManager>()), m_playbackKvo(std::make_shared<CVLKVOManager>()),
      m_markTimeFormatter(CVLTimeIntervalFormatter::marksAndPlayback()),
      m_loopTimeFormatter(CVLTimeIntervalFormatter::marksAndPlayback())
{
    setObjectName(QStringLiteral("marksTableCellView"));
    setFocusPolicy(Qt::ClickFocus);
    for (const auto &formatter : {m_markTimeFormatter, m_loopTimeFormatter})
        formatter->setRangeCheck(true);
    // The fields must exist before the layout pass, which ends in setupNotesFieldHeightAnimated
    // and uses m_notesField without a check. With no proxy yet, the cell is laid out as a mark
    // row.
    buildFields();
    setupVariableConstraintsAnimated(false);
}

// Ends both sets of observations before the members that their reactions read are destroyed.
MacMarksTableCellView::~MacMarksTableCellView()
{
    m_kvo->removeAllKvos();
    m_playbackKvo->removeAllKvos();
}

// Builds the widgets once; later rows only rebind them. The fields live in m_content, which
// placeContent positions by hand inside m_contentView, so the whole row can shift sideways while
// the background still covers the full cell.
void MacMarksTableCellView::buildFields()
{
    m_contentView = new CVLMacUIView(this);
    m_content = new QWidget(m_contentView);
    auto *rows = new QVBoxLayout(m_content);
    rows->setContentsMargins(0, 2, 4, 2);
    rows->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(kFieldSpacing);
    m_typeButton = new CVLNSButton(m_content);
    m_typeButton->setObjectName(QStringLiteral("markTypeButton"));
    m_typeButton->setFixedSize(kTypeButtonWidth, 18);
    m_typeButton->setAccessibleName(text("Mark Type"));
    QObject::connect(m_typeButton, &QAbstractButton::clicked, this, [this] { audioMarkTypeButtonPressed(); });
    top->addWidget(m_typeButton);
    // The Segue row slides the button out of sight; its label then starts
    // further in, so that it lands where the painted Segue row has it.
    m_labelGap = new QSpacerItem(labelGap(false), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    top->addSpacerItem(m_labelGap);
    m_top = top;
    m_labelField = new MacMarksTextField(m_content);
    m_labelField->setObjectName(QStringLiteral("labelTextField"));
    m_labelField->setAccessibleName(text("Label"));
    m_labelCombo = new MacMarksComboBox(m_content);
    m_labelCombo->setObjectName(QStringLiteral("labelComboBox"));
    m_labelCombo->setAccessibleName(text("Label"));
    m_labelCombo->hide();
    // QComboBox emits activated for a choice by the user, not for changes made in code, so
    // refilling the list in fillLabelPresets doesn't overwrite the row's short label.
    QObject::connect(m_labelCombo, &QComboBox::activated, this, [this] { comboBoxSelectionDidChange(); });
    // The text field and the combo box have the same stretch because they take turns in one place:
    // setHideLabelComboBox shows one and hides the other, and a hidden widget takes no room in the
    // box.
    top->addWidget(m_labelField, 3);
    top->addWidget(m_labelCombo, 3);
    m_shortLabelField = new MacMarksTextField(m_content);
    m_shortLabelField->setObjectName(QStringLiteral("shortLabelTextField"));
    m_shortLabelField->setAccessibleName(text("Short Label"));
    m_shortLabelField->setAlignment(Qt::AlignCenter);
    m_shortLabelField->setPlaceholderDimmed(true);
    top->addWidget(m_shortLabelField, 1);
    m_timeField = new QLineEdit(m_content);
    m_timeField->setObjectName(QStringLiteral("timeField"));
    m_timeField->setAccessibleName(text("Time"));
    m_loopTimeField = new QLineEdit(m_content);
    m_loopTimeField->setObjectName(QStringLiteral("loopTimeField"));
    m_loopTimeField->setAccessibleName(text("Loop End"));
    top->addWidget(m_timeField, 2);
    top->addWidget(m_loopTimeField, 2);
    rows->addLayout(top);
    m_notesField = new MacMarksNoteTextField(m_content);
    m_notesField->setObjectName(QStringLiteral("notesTextField"));
    m_notesField->setAccessibleName(text("Note"));
    m_notesField->setFont(miniSystemFont());
    m_notesField->setPlaceholderDimmed(true);
    // Under the label, where the painted rows show the note (30 from the
    // row's edge, the content starting 3 in).
    auto *noteRow = new QHBoxLayout;
    noteRow->addSpacing(kLabelIndent);
    noteRow->addWidget(m_notesField, 1);
    rows->addLayout(noteRow);
    m_segueChanges = new QLabel(m_content);
    m_segueChanges->setObjectName(QStringLiteral("segueChanges"));
    m_segueChanges->setFont(miniSystemFont());
    m_segueChanges->setWordWrap(true);
    rows->addWidget(m_segueChanges);
    CVLControlBindings::forWidget(m_timeField)->setFormatter(m_markTimeFormatter);
    CVLControlBindings::forWidget(m_loopTimeField)->setFormatter(m_loopTimeFormatter);
    // These fields report gaining and losing focus to the cell, which answers in the two
    // cvlResponder methods. The time fields are plain line edits and take no part in that.
    for (MacMarksTextField *field : {m_labelField.data(), m_shortLabelField.data()})
        field->setFirstResponderDelegate(this);
    m_notesField->setFirstResponderDelegate(this);
    m_labelCombo->setFirstResponderDelegate(this);
}

// The small font of a note at rest. setupNotesFieldHeightAnimated measures with this same font, so
// a change here changes the collapsed height too.
QFont MacMarksTableCellView::miniSystemFont() const
{
    QFont font = this->font();
    font.setPointSizeF(9);
    return font;
}

// Drops the observation of the former controller first, so its duration can no longer reach this
// cell. The initial option makes the new controller's present duration count without waiting for a
// change.
void MacMarksTableCellView::setAudioPlaybackController(const std::shared_ptr<AudioPlaybackController> &playback)
{
    m_playbackKvo->removeAllKvos();
    m_playback = playback;
    if (!playback)
        return;
    observe(*m_playbackKvo, playback, {AudioPlaybackController::Keys::mediaItemDuration},
            pf::KeyValueObservingOptionInitial, this, [](MacMarksTableCellView &cell, const Change &) {
                // Replaces just the upper end; the lower end stays as setupLoopTimeRange last set
                // it from the mark's time.
                auto range = cell.m_loopTimeFormatter->range();
                range.maximum = cell.m_playback ? cell.m_playback->mediaItemDuration() : 0;
                cell.m_loopTimeFormatter->setRange(range);
            });
}

// Moves the cell to another row. The old observations end before m_proxy changes, and the new ones
// start after the fields are bound. A null proxy leaves the cell unbound and unobserved.
void MacMarksTableCellView::setObjectValue(const std::shared_ptr<CVLAudioMarkProxy> &proxy)
{
    // This test has to come before m_proxy is replaced, since isNoteEditingRow compares the
    // table's editing proxy with the one the cell still holds.
    if (m_proxy && isNoteEditingRow()) {
        // A reused cell ends the note edit it was showing.
        std::weak_ptr<MacMarksTableViewProtocol> table = m_table;
        // Queued so that the table isn't called back while it is still handing out the row. The
        // table is held weakly, and Qt drops the call if the cell is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [table] {
                if (auto t = table.lock())
                    t->setNoteEditingMarkProxy(nullptr);
            },
            Qt::QueuedConnection);
    }
    m_kvo->removeAllKvos();
    m_proxy = proxy;
    bindFields();
    if (!proxy)
        return;
    observeProxy();
    setHideLabelComboBox(true);
    setupPlaceholders();
    setupVariableConstraintsAnimated(false);
}

// Unbinds each widget before binding it, so no field keeps writing into the previous row; with no
// proxy it stops after unbinding. The label field and the combo box's line edit share the key
// "label", so both stand for the same value.
void MacMarksTableCellView::bindFields()
{
    const struct {
        QWidget *widget;
        const char *key;
    } bound[] = {{m_labelField, "label"},           {m_labelCombo->lineEdit(), "label"},
                 {m_shortLabelField, "shortLabel"}, {m_timeField, "time"},
                 {m_loopTimeField, "loopTime"},     {m_notesField, "textNote"},
                 {m_segueChanges, "segueChanges"}};
    for (const auto &entry : bound) {
        auto *bindings = CVLControlBindings::forWidget(entry.widget);
        (void)bindings->unbind(QStringLiteral("value")); // nothing bound is fine
        if (m_proxy)
            (void)bindings->bind(QStringLiteral("value"), m_proxy, QString::fromLatin1(entry.key)); // always bindable
    }
    // Type 1 is the loop, the one type that shows an end time.
    const bool loop = m_proxy && m_proxy->audioMarkType().toInt() == 1;
    m_loopTimeField->setVisible(loop);
}

// The reactions read the current values from the cell's proxy and ignore the change dictionary, so
// a late notification still applies the newest state.
void MacMarksTableCellView::observeProxy()
{
    const auto proxy = m_proxy;
    // Both keys affect how tall the row must be, so the table is asked to measure it again. There
    // is no initial call: a newly shown row doesn't announce a height change.
    observe(*m_kvo, proxy, {QStringLiteral("textNote"), QStringLiteral("segueRows")}, {}, this,
            [](MacMarksTableCellView &cell, const Change &) {
                if (auto table = cell.m_table.lock(); table && cell.m_proxy)
                    table->tableViewRowHeightChangeForAudioMarkProxy(cell.m_proxy);
            });
    // The two times limit each other, hence the crossing: a new loop end resets the range of the
    // mark time, and the next observation resets the loop end's range from the mark time.
    observe(*m_kvo, proxy, {QStringLiteral("loopTime")}, pf::KeyValueObservingOptionInitial, this,
            [](MacMarksTableCellView &cell, const Change &) { cell.setupMarkTimeRange(); });
    observe(*m_kvo, proxy, {QStringLiteral("time")}, pf::KeyValueObservingOptionInitial, this,
            [](MacMarksTableCellView &cell, const Change &) { cell.setupLoopTimeRange(); });
    observe(*m_kvo, proxy, {QStringLiteral("hasSecondarySelection")},
            pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial, this,
            [](MacMarksTableCellView &cell, const Change &) {
                const bool on = cell.m_proxy && cell.m_proxy->hasSecondarySelection();
                cell.m_contentView->setBackgroundColor(on ? QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f)
                                                          : QColor(Qt::transparent));
            });
    // A change of type also changes what bounds the mark time, the loop end or the song's
    // duration, so the range is set again along with the button.
    observe(*m_kvo, proxy, {QStringLiteral("audioMarkType")},
            pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial, this,
            [](MacMarksTableCellView &cell, const Change &) {
                cell.setupTypeButton();
                cell.setupMarkTimeRange();
            });
    // No initial call is needed here, because setObjectValue runs setupPlaceholders itself.
    observe(*m_kvo, proxy, {QStringLiteral("shortLabel")}, pf::KeyValueObservingOptionNew, this,
            [](MacMarksTableCellView &cell, const Change &) { cell.setupPlaceholders(); });
}

void MacMarksTableCellView::setupTypeButton()
{
    if (!m_proxy)
        return;
    m_typeButton->setToolTip(m_proxy->toolTip());
    m_typeButton->setDefaultBezelImageName(m_proxy->imageName());
    // The hover menu flag set below also decides whether a click does anything:
    // audioMarkTypeButtonPressed opens its menu just for types 2 and 3.
    const int type = m_proxy->audioMarkType().toInt();
    // Types above 4 come only from damaged files: the button keeps what it had.
    if (type >= 0 && type <= 4)
        m_typeButton->setShowDropMenuOnHover(type == 2 || type == 3);
    m_loopTimeField->setVisible(type == 1);
}

// A loop must start before it ends, so its mark time runs from 0 to the loop end: with a loop time
// of 42, from 0 to 42. Other types may lie anywhere up to the song's duration.
void MacMarksTableCellView::setupMarkTimeRange()
{
    if (!m_proxy)
        return;
    const bool loop = m_proxy->audioMarkType().toInt() == 1;
    const double x = loop ? m_proxy->loopTime().toDouble() : (m_playback ? m_playback->mediaItemDuration() : 0);
    m_markTimeFormatter->setRange(timeRange(x, 0));
}

// The loop end lies between the mark's time and the song's duration: a mark at 30 in a song of 200
// gives 30 to 200.
void MacMarksTableCellView::setupLoopTimeRange()
{
    if (!m_proxy)
        return;
    const double d = m_playback ? m_playback->mediaItemDuration() : 0;
    m_loopTimeFormatter->setRange(timeRange(m_proxy->time().toDouble(), d));
}

// Where the label starts inside the content: under the painted rows' label,
// 30 from the row's edge for a mark and 6 for the Segue row.
int MacMarksTableCellView::labelGap(bool segueRow)
{
    // The gap is counted inside m_content, which placeContent shifts by the leading, so the Segue
    // row's leading is taken off its label position. The button's width and one spacing already
    // fill part of the indent and come off as well.
    const int indent = segueRow ? kSegueLabelLeft - int(kSegueRowLeading) : kLabelIndent;
    return indent - kTypeButtonWidth - kFieldSpacing; // the box puts no spacing beside a spacer
}

void MacMarksTableCellView::setupVariableConstraintsAnimated(bool animated)
{
    // A proxy without an audio mark is the Segue row. A cell with no proxy counts as a mark row.
    const bool segueRow = m_proxy && !m_proxy->audioMark();
    m_segueLeading = segueRow ? kSegueRowLeading : kMarkLeading;
    // changeSize on a spacer has no effect until its layout is invalidated, so the two calls
    // belong together. The comparison spares a new layout when a reused cell keeps its kind of
    // row.
    if (m_labelGap && m_labelGap->sizeHint().width() != labelGap(segueRow)) {
        m_labelGap->changeSize(labelGap(segueRow), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        m_top->invalidate();
    }
    // The Segue row has no note of its own.
    if (m_notesField)
        m_notesField->setVisible(!segueRow);
    placeContent();
    setupNotesFieldHeightAnimated(animated);
}

void MacMarksTableCellView::placeContent()
{
    if (m_contentView)
        m_contentView->setGeometry(rect());
    // Taking the leading off the width keeps the right edge at the cell's edge: in a cell 300
    // wide, a leading of 3 gives x 3 and width 297, and one of -20 gives x -20 and width 320.
    if (m_content)
        m_content->setGeometry(int(m_segueLeading), 0, width() - int(m_segueLeading), height());
}

void MacMarksTableCellView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

// The editing state belongs to the table, so a cell reused for another row gives the right answer
// at once. The test of m_proxy keeps an empty cell from matching a table where nothing is edited,
// as both would be null.
bool MacMarksTableCellView::isNoteEditingRow() const
{
    const auto table = m_table.lock();
    return table && m_proxy && table->noteEditingMarkProxy() == m_proxy;
}

// Picks one of three heights: a fixed one while editing, the collapsed one for an empty note,
// otherwise that of the wrapped text plus 2. In a cell 333 wide the text wraps at 300; if it
// measures 22.4 high, the field becomes 25 after adding 2 and rounding up.
void MacMarksTableCellView::setupNotesFieldHeightAnimated(bool)
{
    const bool editing = isNoteEditingRow();
    double height = kEditingNoteHeight;
    if (!editing) {
        const QString note = m_notesField->text();
        height = note.isEmpty()
                     ? kCollapsedNoteHeight
                     : NSString_CVLDrawing::sizeWithBoundingSize(note, QSizeF(width() - 33, 600), miniSystemFont())
                               .height() +
                           2;
    }
    // Collapsed, the field is as tall as its text (up to the limit); while
    // edited, a longer note scrolls.
    m_notesField->setVerticalScrollBarPolicy(editing ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_notesField->setFrameShape(editing ? QFrame::StyledPanel : QFrame::NoFrame);
    // The scroll bar and frame are set before this return because they depend on editing, which
    // can change while the height stays the same.
    if (height == m_notesFieldHeight)
        return;
    m_notesFieldHeight = height;
    m_notesField->setFixedHeight(int(std::ceil(height)));
}

// Asks the mark for its label and short label as they would be with no label given, and shows them
// as placeholders. The Segue row has no mark, so both stay empty there.
void MacMarksTableCellView::setupPlaceholders()
{
    QString label, shortLabel;
    const auto mark = m_proxy ? m_proxy->audioMark() : nullptr;
    // The mark is read inside its own block, and the call waits, so the strings captured by
    // reference are filled before they are used below. A deleted mark is not asked for its labels.
    if (mark)
        mark->cvlPerformBlockAndWait([&] {
            if (mark->isDeleted())
                return;
            label = mark->audioMarkLabelForLabel({});
            shortLabel = mark->audioMarkShortLabelForLabel({});
        });
    m_labelCombo->lineEdit()->setPlaceholderText(label);
    m_labelField->setPlaceholderText(label);
    m_notesField->setPlaceholderText(text("Note"));
    m_shortLabelField->setPlaceholderText(shortLabel);
    setupPlaceholderColors();
}

// The label's placeholder is drawn in the colour of active text, the field's
// own, taken from the cell's palette: it is taken again whenever that changes
// (another appearance, or the cell placed in a window of another palette), or
// it would stay that of the palette the cell was made with. The notes' and
// short label's placeholders are dimmed by the fields themselves.
void MacMarksTableCellView::setupPlaceholderColors()
{
    QPalette labelPalette = m_labelField->palette();
    labelPalette.setColor(QPalette::PlaceholderText, palette().color(QPalette::Active, QPalette::Text));
    m_labelField->setPalette(labelPalette);
}

void MacMarksTableCellView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The field is tested because a palette change may come before buildFields has made it.
    // Setting the label's palette notifies the label and not the cell, so this doesn't call itself
    // again.
    if (event->type() == QEvent::PaletteChange && m_labelField)
        setupPlaceholderColors();
}

void MacMarksTableCellView::setHideLabelComboBox(bool hide)
{
    // The presets are loaded only on the step from hidden to shown; asking again for a visible
    // combo box leaves its list alone.
    if (!hide && m_hideLabelComboBox)
        fillLabelPresets();
    m_hideLabelComboBox = hide;
    m_labelCombo->setVisible(!hide);
    m_labelField->setVisible(hide);
}

// The presets as they are when the combo box comes up; the row's own label
// stays the text being edited.
void MacMarksTableCellView::fillLabelPresets()
{
    QStringList labels;
    if (const auto config = m_playback ? m_playback->configData() : nullptr)
        config->cvlPerformBlockAndWait([&] {
            for (const auto &preset : config->audioMarkLabels())
                labels << preset->label();
        });
    // Clearing an editable combo box empties its text, and adding items to an empty one selects
    // the first. The text is therefore saved here and put back last, or the row would show the
    // first preset's label.
    const QString shown = m_labelCombo->currentText();
    m_labelCombo->clear();
    m_labelCombo->addItems(labels);
    m_labelCombo->setEditText(shown);
}

// Decides whether a field may take the focus. The label field refuses and hands over to the combo
// box; the note field accepts and switches to its editing look after a delay; the others simply
// accept.
bool MacMarksTableCellView::cvlResponderShouldBecomeFirstResponder(QWidget *responder)
{
    QPointer<MacMarksTableCellView> self = this;
    if (responder == m_labelField) {
        // The label is edited in the combo box of the presets.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self)
                    return;
                // The combo box must be visible before it is given the focus, since a hidden
                // widget can't take it at once.
                self->setHideLabelComboBox(false);
                self->m_labelCombo->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
        return false;
    }
    // The flag spans the delay, when the table doesn't yet name this row as edited, so a second
    // focus request in that time doesn't start a second timer.
    if (responder == m_notesField && !isNoteEditingRow() && !m_notesFieldBecomingFirstResponder) {
        m_notesFieldBecomingFirstResponder = true;
        MacMarksDelay::after(kNoteEditDelay, [self] {
            if (!self)
                return;
            // The table must learn of the edit before the height is set, because
            // setupNotesFieldHeightAnimated asks it whether this row is being edited.
            if (auto table = self->m_table.lock(); table && self->m_proxy)
                table->setNoteEditingMarkProxy(self->m_proxy);
            self->setupNotesFieldHeightAnimated(false);
            QFont regular = self->font();
            regular.setPointSizeF(13);
            self->m_notesField->setFont(regular);
            self->m_notesFieldBecomingFirstResponder = false;
        });
    }
    return true;
}

// Leaving a field is never refused; this undoes what gaining the focus set up. The visible changes
// are queued, so the widgets aren't hidden or resized while the focus is still moving.
bool MacMarksTableCellView::cvlResponderShouldResignFirstResponder(QWidget *responder)
{
    QPointer<MacMarksTableCellView> self = this;
    if (responder == m_labelCombo) {
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->setHideLabelComboBox(true);
            },
            Qt::QueuedConnection);
    } else if (responder == m_notesField && isNoteEditingRow()) {
        m_notesFieldBecomingFirstResponder = false;
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self)
                    return;
                // The small font and the table's state are restored before the height, which is
                // then measured for a note at rest.
                self->m_notesField->setFont(self->miniSystemFont());
                if (auto table = self->m_table.lock())
                    table->setNoteEditingMarkProxy(nullptr);
                self->setupNotesFieldHeightAnimated(false);
            },
            Qt::QueuedConnection);
    } else if (responder == m_shortLabelField) {
        setupPlaceholders();
    }
    return true;
}

// Writes the short label that goes with the chosen preset. If several presets share the label, the
// first one counts: with "Verse" listed as "V" and again as "Vs", the row gets "V". Without a
// match the short label becomes empty.
void MacMarksTableCellView::comboBoxSelectionDidChange()
{
    const auto proxy = m_proxy;
    if (!proxy)
        return;
    const QString chosen = m_labelCombo->currentText();
    QString shortLabel;
    if (const auto config = m_playback ? m_playback->configData() : nullptr)
        config->cvlPerformBlockAndWait([&] {
            for (const auto &preset : config->audioMarkLabels())
                if (preset->label() == chosen) {
                    shortLabel = preset->shortLabel();
                    break;
                }
        });
    proxy->setShortLabel(shortLabel);
}

// Opens the type menu for a row that has a mark and whose type allows the menu, as setupTypeButton
// recorded on the button.
void MacMarksTableCellView::audioMarkTypeButtonPressed()
{
    const auto mark = m_proxy ? m_proxy->audioMark() : nullptr;
    if (!m_typeButton->showDropMenuOnHover() || !mark)
        return;
    // popup returns at once, so the menu has to outlive this method: it is made on the heap and
    // deletes itself when closed.
    auto *menu = new MacMarksTypeMenu(QString(), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAudioMark(mark);
    menu->popup(QCursor::pos());
}

void MacMarksTableCellView::keyPressEvent(QKeyEvent *event)
{
    // Only a key the fields left alone reaches the cell: a space typed in a
    // field is text ("Verse 2"), the row's own space plays or pauses.
    if (event->text() != QStringLiteral(" ")) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted before the action is sent, so the space doesn't travel on to the parent widget even
    // if nobody handles the action.
    event->accept();
    if (!pf::ui::sendAction(QStringLiteral("playPauseMenuItemSelected:"), nullptr, QVariant(), this))
        qDebug("nobody plays or pauses for the marks row");
    // Takes the focus from a widget inside the cell, such as the type button. isAncestorOf is
    // false for the cell itself, so a focused row keeps the focus and the next space reaches it
    // again.
    if (QWidget *focused = window()->focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}
