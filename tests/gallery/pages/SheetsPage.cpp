// The value-entry sheets: the gain and pan sheets of the knobs, tempo and
// pitch, and the time entry with and without the formatter's message.
#include "Gallery.h"

#include "PanGainKnobSliders.h"
#include "ValueEntrySheets.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace gallery {

namespace {

// The gallery lives as long as the process: so do the sheets' controllers.
std::vector<std::shared_ptr<pf::ui::WindowController>> &sheetControllers()
{
    static std::vector<std::shared_ptr<pf::ui::WindowController>> controllers;
    return controllers;
}

QWidget *inPlace(const QString &text, const std::shared_ptr<pf::ui::WindowController> &controller)
{
    QWidget *sheet = controller->window();
    sheet->setWindowFlags(Qt::Widget);
    sheetControllers().push_back(controller);
    return cell(text, sheet);
}

QWidget *timeSheet(int type, const QString &typed, bool refused)
{
    auto controller = std::make_shared<JumpToPositionWindowController>(nullptr);
    (void)controller->window();
    controller->setWindowControllerType(type);
    controller->field()->setText(typed);
    if (refused)
        controller->doneButtonPressed();
    return inPlace(refused ? QStringLiteral("time entry refusing \"%1\"").arg(typed)
                           : JumpToPositionWindowController::labelForType(type),
                   controller);
}

} // namespace

QWidget *sheetsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    auto gain = std::make_shared<SetGainWindowController>();
    gain->field()->setText(QStringLiteral("-6.0 dB"));
    auto pan = std::make_shared<SetPanWindowController>();
    pan->field()->setText(QStringLiteral("L 25"));
    auto tempo = std::make_shared<SetTempoWindowController>(nullptr);
    tempo->field()->setPlaceholderText(QStringLiteral("0 %"));
    auto pitch = std::make_shared<SetPitchWindowController>(nullptr);
    pitch->field()->setText(QStringLiteral("+1"));
    grid->addWidget(inPlace(QStringLiteral("gain"), gain), 0, 0);
    grid->addWidget(inPlace(QStringLiteral("pan, field and slider"), pan), 0, 1);
    grid->addWidget(inPlace(QStringLiteral("tempo, empty with its placeholder"), tempo), 1, 0);
    grid->addWidget(inPlace(QStringLiteral("pitch"), pitch), 1, 1);
    grid->addWidget(timeSheet(JumpToPositionWindowController::JumpToTime, QStringLiteral("1:02.500"), false), 2, 0);
    grid->addWidget(timeSheet(JumpToPositionWindowController::SetLoopLength, QStringLiteral("1e400"), true), 2, 1);
    return page;
}

} // namespace gallery
