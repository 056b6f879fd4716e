// Messages to the user: the bubble in its looks, the drag tip at each anchor,
// an alert with an input field and a suppression box, the progress sheet and
// the question before a download.
#include "CVLColoredBorderView.h"
#include "CVLMacTaskProgressWindowController.h"
#include "CVLTask.h"
#include "CVLToolTip.h"
#include "CVLVerticallyCenteredMultilineTextField.h"
#include "Gallery.h"

#include "AlertPresenter.h"
#include "AppDelegate.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

namespace gallery {
namespace {

// A bubble with its text label, as the main window shows it.
CVLColoredBorderView *bubble(const QString &text)
{
    // A fixed size, so that the bubbles differ in their looks and not in how much text they hold.
    auto *view = new CVLColoredBorderView;
    view->setFixedSize(150, 60);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(10, 6, 10, 6);
    auto *label = new CVLVerticallyCenteredMultilineTextField(text);
    QPalette palette = label->palette();
    // Only the text colour changes; the rest of the label's palette is kept.
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    layout->addWidget(label);
    // Brings the bubble to full opacity at once; a fade would still be under way when the picture
    // is taken.
    view->setAlpha(1.0, false);
    return view;
}

// Sets four bubbles side by side. The plain, shadowed and borderless ones share one border colour,
// so what differs between them is the option set; the help bubble takes its look from
// setupAsHelpBubble() alone.
QWidget *bubbles()
{
    auto *plain = bubble(QStringLiteral("Verse 2"));
    plain->setBorderColor(QColor(0x4a, 0x90, 0xd9));
    auto *help = bubble(QStringLiteral("Drag to set the loop's start"));
    help->setupAsHelpBubble();
    auto *shadow = bubble(QStringLiteral("With a shadow"));
    shadow->setBorderColor(QColor(0x4a, 0x90, 0xd9));
    shadow->setEnableShadows(true);
    auto *bare = bubble(QStringLiteral("Borders hidden"));
    bare->setBorderColor(QColor(0x4a, 0x90, 0xd9));
    bare->setHideOuterBlackBorder(true);
    bare->setHideInnerBlackBorder(true);
    return row({cell(QStringLiteral("bubble"), plain), cell(QStringLiteral("help bubble"), help),
                cell(QStringLiteral("shadow"), shadow), cell(QStringLiteral("no black borders"), bare)});
}

// The tip's label placed around a point (the cross) for one anchor, with the
// offsets the program uses: the default one for anchor 0, none elsewhere.
QWidget *tipAt(int anchor)
{
    auto *box = new QWidget;
    box->setFixedSize(200, 84);
    // The middle of the 200 by 84 box, which leaves the same room on opposite sides for a tip
    // placed either way.
    const QPointF point(100, 42);
    const QString text = QStringLiteral("%1").arg(anchor);
    auto *label = new CVLToolTipTextField(box);
    label->setText(QStringLiteral("+2.5 dB"));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(QToolTip::font());
    label->setAutoFillBackground(true);
    QPalette palette = QToolTip::palette();
    // A label fills its background with the Window colour and writes in WindowText, so the
    // tooltip's two colours are moved to those roles.
    palette.setColor(QPalette::Window, QToolTip::palette().color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, QToolTip::palette().color(QPalette::ToolTipText));
    label->setPalette(palette);
    label->setOutlineColor(QToolTip::palette().color(QPalette::Mid));
    // Measured with the same font the label was given above; with another one the tip would be too
    // wide or cut its text.
    const QSizeF textSize = QFontMetricsF(QToolTip::font()).size(0, label->text());
    // Adds 20 points of width and 1 of height to the text: a text of 50 by 16 makes a tip of 70 by
    // 17.
    const QSizeF size(textSize.width() + 20, textSize.height() + 1);
    const QPointF offset = anchor == 0 ? QPointF(15, -15) : QPointF(0, 0);
    // originForPoint() gives the tip's corner from the point, the size, the anchor and the offset;
    // toRect() then rounds to whole pixels, so the tip can stand a fraction of a pixel off the
    // computed place.
    label->setGeometry(QRectF(CVLToolTip::originForPoint(point, size, anchor, offset), size).toRect());
    // A child of the box that covers it entirely and draws only the cross. It captures the point
    // by value, because painting happens after this function has returned.
    auto *cross = new PaintedBox(
        QSize(200, 84),
        [point](QPainter &painter, const QRectF &) {
            painter.setPen(QPen(Qt::red, 1));
            // Four points to each side: from 96 to 104 across at height 42, and from 38 to 46 down
            // at 100.
            painter.drawLine(point + QPointF(-4, 0), point + QPointF(4, 0));
            painter.drawLine(point + QPointF(0, -4), point + QPointF(0, 4));
        },
        box);
    cross->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keeps the cross on top where the tip lies over the point.
    cross->raise();
    return cell(QStringLiteral("anchor %1").arg(text), box);
}

QWidget *tips()
{
    auto *widget = new QWidget;
    auto *layout = new QGridLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    // Anchors 0 to 7 in two rows of four: anchor 5 gives row 5 / 4 = 1 and column 5 % 4 = 1.
    for (int anchor = 0; anchor < 8; ++anchor)
        layout->addWidget(tipAt(anchor), anchor / 4, anchor % 4);
    return widget;
}

// Fills in a request by hand and has the program's own presenter build the dialog from it, without
// running it, so nothing waits for an answer.
QWidget *alert()
{
    pf::AlertRequest request;
    request.title = QStringLiteral("Rename the mark?");
    request.message = QStringLiteral("The new name shows in the waveform and the list.");
    request.buttons = {QStringLiteral("Rename"), QStringLiteral("Cancel"), QStringLiteral("Keep Both")};
    // An index into the buttons above, counted from 0: 1 is "Cancel".
    request.cancelButton = 1;
    request.inputText = QStringLiteral("Chorus");
    request.showsSuppression = true;
    request.suppressionTitle = QStringLiteral("Do not show this message again");
    QDialog *dialog = pf::MessageBoxAlertPresenter::buildAlertDialog(request, {}, nullptr);
    // Makes the dialog an ordinary child widget, so that it sits in the page and not in a window
    // of its own.
    dialog->setWindowFlags(Qt::Widget);
    // The page owns the dialog now; closing it must not delete it from under the layout.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    return cell(QStringLiteral("alert with input field and suppression box"), dialog);
}

// The question before a download link is followed, with a settings file.
QWidget *downloadQuestion()
{
    // The request comes from the application's own code, so the wording shown is the real one. The
    // first address is the song, the second its settings file; both have encoded spaces, so the
    // picture also shows how the names are written out.
    const pf::AlertRequest request = AppDelegate::downloadQuestion(
        QUrl(QStringLiteral("https://lessons.example.org/songs/Blue%20in%20Green.m4a")),
        QUrl(QStringLiteral("https://lessons.example.org/songs/Blue%20in%20Green.pxcfg")));
    QDialog *dialog = pf::MessageBoxAlertPresenter::buildAlertDialog(request, {}, nullptr);
    dialog->setWindowFlags(Qt::Widget);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    return cell(QStringLiteral("the question before a download"), dialog);
}

QWidget *progressSheet()
{
    // The gallery lives as long as the process: so do the sheet's controller and task.
    static std::vector<std::shared_ptr<CVLMacTaskProgressWindowController>> controllers;
    auto task = CVLTask::taskWithName(QStringLiteral("Exporting songs"), {}, {}, {});
    // The task is put into its state before the sheet gets it, and no work is run: the state, the
    // progress and the text are simply set. The 40 % is a figure of its own, not worked out from
    // "Song 5 of 12".
    task->setState(CVLTask::Running);
    task->setProgress(0.4f);
    task->setSubtaskDisplayed(QStringLiteral("Song 5 of 12: Blue in Green"));
    auto controller = std::make_shared<CVLMacTaskProgressWindowController>();
    controller->setTask(task);
    QWidget *sheet = controller->window();
    sheet->setWindowFlags(Qt::Widget);
    controllers.push_back(controller);
    return cell(QStringLiteral("task progress sheet at 40 %"), sheet);
}

} // namespace

// Stacks the groups from top to bottom. The alert and the progress sheet share a row, while the
// download question has one to itself.
QWidget *messagesPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(bubbles());
    layout->addWidget(tips());
    layout->addWidget(row({alert(), progressSheet()}));
    layout->addWidget(row({downloadQuestion()}));
    return page;
}

} // namespace gallery
