// The value-entry sheets: the gain and pan sheets of the knobs, tempo and
// pitch, and the time entry with and without the formatter's message.
#include "Gallery.h"

#include "LoopTrainerSettingsSheet.h"
#include "PanGainKnobSliders.h"
#include "ValueEntrySheets.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace gallery {

namespace {

// The sheets' controllers live as long as the page that shows their windows:
// kept past the application's end, they would delete widgets after it.
class SheetControllers : public QObject {
public:
    using QObject::QObject;
    std::vector<std::shared_ptr<pf::ui::WindowController>> controllers;
};

QWidget *inPlace(SheetControllers *keeper, const QString &text,
                 const std::shared_ptr<pf::ui::WindowController> &controller)
{
    QWidget *sheet = controller->window();
    sheet->setWindowFlags(Qt::Widget);
    keeper->controllers.push_back(controller);
    return cell(text, sheet);
}

// The refused entry's alert is on the "Marks I" page.
QWidget *timeSheet(SheetControllers *keeper, int type, const QString &typed)
{
    auto controller = std::make_shared<JumpToPositionWindowController>(nullptr);
    controller->loadWindowIfNeeded();
    controller->setWindowControllerType(type);
    controller->field()->setText(typed);
    return inPlace(keeper, JumpToPositionWindowController::labelForType(type), controller);
}

} // namespace

QWidget *sheetsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    auto *keeper = new SheetControllers(page);
    auto gain = std::make_shared<SetGainWindowController>();
    gain->field()->setText(QStringLiteral("-6.0 dB"));
    auto pan = std::make_shared<SetPanWindowController>();
    pan->field()->setText(QStringLiteral("L 25"));
    auto tempo = std::make_shared<SetTempoWindowController>(nullptr);
    tempo->field()->setPlaceholderText(QStringLiteral("0 %"));
    auto pitch = std::make_shared<SetPitchWindowController>(nullptr);
    pitch->field()->setText(QStringLiteral("+1"));
    grid->addWidget(inPlace(keeper, QStringLiteral("gain"), gain), 0, 0);
    grid->addWidget(inPlace(keeper, QStringLiteral("pan, field and slider"), pan), 0, 1);
    grid->addWidget(inPlace(keeper, QStringLiteral("tempo, empty with its placeholder"), tempo), 1, 0);
    grid->addWidget(inPlace(keeper, QStringLiteral("pitch"), pitch), 1, 1);
    grid->addWidget(timeSheet(keeper, JumpToPositionWindowController::JumpToTime, QStringLiteral("1:02.500")), 2, 0);
    grid->addWidget(timeSheet(keeper, JumpToPositionWindowController::SetLoopLength, QStringLiteral("0:04.000")), 2, 1);
    // Without a current song: every field shown, none to edit.
    auto trainer = std::make_shared<MacLoopTrainerSettingsWindowController>(nullptr);
    grid->addWidget(inPlace(keeper, QStringLiteral("loop trainer, no song"), trainer), 3, 0);
    return page;
}

} // namespace gallery
