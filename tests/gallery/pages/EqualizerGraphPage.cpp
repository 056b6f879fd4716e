// The equalizer graph with band controls of every type: a selected band with
// open side handles and symmetric lines, resonance parts above and below the
// zero line, a bypassed band, highlighted handles, the dashed curve of a
// bypassed equalizer and a preset picture.
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "EqualizerPaneStandIn.h"
#include "Gallery.h"
#include "ManagedObjectContext.h"
#include "NSColor_AppColors.h"
#include "PersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace gallery {
namespace {

// One band of a test equalizer: the number stored as its filter type, its frequency in hertz and
// its gain. The remaining band settings are the same for all and are set in controller().
struct BandSpec {
    int type;
    double hz, gain;
};

// A store and controllers that live as long as the gallery.
struct EqualizerWorld {
    // Declared first, so it is destroyed last: the folder must outlast the coordinator and the
    // context that use the store inside it.
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator =
        pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::shared_ptr<CVLConfigData> config;

    EqualizerWorld()
    {
        // The store is attached before a context is made on the coordinator and before the first
        // object is inserted.
        GALLERY_REQUIRE(coordinator->addStore(dir.filePath(QStringLiteral("Gallery.sqlite"))));
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        config = std::dynamic_pointer_cast<CVLConfigData>(
            context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
    }

    // Builds a new equalizer in the shared context, so several can exist side by side with one
    // configuration. Bands are added in the order of the list, and the page later picks them by
    // that position.
    std::shared_ptr<EqualizerController> controller(std::initializer_list<BandSpec> bands, bool bypassed)
    {
        auto data = CVLEqualizerData::createInContext(context);
        for (const BandSpec &b : bands) {
            auto band = CVLEqualizerFilterData::createInContext(context);
            band->setTypeAsEnum(quint64(b.type));
            band->setFrequencyAsDouble(b.hz);
            band->setGainAsDouble(b.gain);
            // Every band gets a bandwidth of one octave and a resonance of 1.5, whatever its type,
            // so the bands differ by type, frequency and gain alone.
            band->setBandwidthOctavesAsDouble(1.0);
            band->setResonanceAsDouble(1.5);
            band->setBypassAsBool(false);
            GALLERY_REQUIRE(data->addEqualizerFiltersObject(band));
        }
        // Bypasses the whole equalizer; the flag set in the loop above belongs to a single band.
        data->setBypass(bypassed);
        auto c = EqualizerController::create(QStringLiteral("Music"));
        c->setConfigData(config);
        // The page's bands lie well within both ranges: from 40 to 16000 Hz and from -9 to 9 in
        // gain.
        c->setFrequencyRange({20, 22040});
        c->setGainRange({-96, 24});
        c->setEqualizerData(data);
        // Several rounds, because work done in one may queue more for the next; the controller is
        // handed out once this has settled.
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
        return c;
    }
};

// Built on the first call, not at program start, so the store is created when a page first asks
// for it. Later calls share it.
EqualizerWorld &world()
{
    static EqualizerWorld w;
    return w;
}

// A graph over the pane's gradient; the stand-in pane lives with the widget.
QWidget *graphCell(std::shared_ptr<EqualizerController> controller,
                   const std::function<void(eqviews::PaneStandIn &)> &dress)
{
    // The box paints the gradient and becomes the graph's parent, so the graph is drawn over it.
    auto *box = new CVLMacGradientView;
    box->setGradientWithColors(NSColor_AppColors::practyxPlaybackGradientColors());
    box->setFixedSize(836, 300);
    auto *pane = new eqviews::PaneStandIn(controller, QSize(836, 300));
    pane->graph.setParent(box);
    pane->graph.setGeometry(0, 0, 836, 300);
    QFont font;
    font.setPointSizeF(10);
    font.setWeight(QFont::Light);
    pane->graph.helper().setGraphTextFont(font);
    // Gives the controls the graph's full area before dress runs, so a selection made there
    // already works with the final geometry.
    for (auto *c : pane->manager->equalizerControls())
        static_cast<CVLMacEqualizerControl *>(c)->setGeometry(0, 0, 836, 300);
    dress(*pane);
    // Comes after dress, so that selection, symmetry and bypass are part of the layout. The layout
    // is not animated and any running animation is finished, so the page shows the end state and
    // not a frame in between.
    for (auto *c : pane->manager->equalizerControls()) {
        auto *control = static_cast<CVLMacEqualizerControl *>(c);
        control->equalizerControlLayoutAnimated(false);
        control->finishAnimation();
    }
    // The pane is not a child of the box and nothing else owns it, so it is deleted when the box
    // is destroyed.
    QObject::connect(box, &QObject::destroyed, [pane] { delete pane; });
    return box;
}

} // namespace

QWidget *equalizerGraphPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    EqualizerWorld &w = world();

    // Every type; the Parametric band selected with open side handles and
    // symmetric lines; resonant shelves cutting (parts above zero) and boosting
    // (below zero); a bypassed band.
    auto all = w.controller({{2, 40, 0},
                             {7, 90, 6},
                             {9, 180, -9},
                             {0, 420, 9},
                             {5, 900, 0},
                             {6, 1700, 0},
                             {10, 3300, 6},
                             {8, 5200, -4},
                             {4, 7500, 0},
                             {3, 11000, 0},
                             {1, 16000, 0}},
                            false);
    layout->addWidget(cell(QStringLiteral("All 11 types; Parametric selected and symmetric; resonance above and below "
                                          "zero; Band Stop bypassed; Band Pass handles pressed"),
                           graphCell(all, [](eqviews::PaneStandIn &pane) {
                               // Index 3 is the fourth entry of the list above, {0, 420, 9}, the
                               // Parametric band.
                               pane.band(3)->setBandwidthSymmetric(true);
                               pane.manager->setSelectedControl(pane.manager->equalizerControls().value(3));
                               // Index 5 is {6, 1700, 0}, the Band Stop band; its bypass is its
                               // own and leaves the curve of the others in place.
                               pane.band(5)->setBypass(true);
                               for (int i = 0; i < 8; ++i)
                                   QCoreApplication::processEvents();
                               // Index 4 is {5, 900, 0}, the Band Pass band. The highlight is set
                               // after the events have run, directly on the control's helper,
                               // since no mouse button is down.
                               auto &pressed = pane.manager->equalizerControls().value(4)->equalizerControlHelper();
                               pressed.setHandleHighlighted(CVLEqualizerControlHelper::kHandleCenter);
                           })));

    // A bypassed equalizer: the curve is dashed.
    auto bypassed = w.controller({{0, 250, -8}, {8, 4000, 6}}, true);
    layout->addWidget(cell(QStringLiteral("Bypassed equalizer: dashed curve; the cut selected"),
                           graphCell(bypassed, [](eqviews::PaneStandIn &pane) {
                               // Index 0 is the band at 250 Hz with a gain of -8, the cut named in
                               // the caption.
                               pane.manager->setSelectedControl(pane.manager->equalizerControls().value(0));
                           })));

    // The preset picture of the first equalizer.
    auto *picture = new QLabel;
    // Rendered straight into an image from the controller, without a pane or a widget. It uses the
    // controller of the first graph, after that graph was dressed.
    picture->setPixmap(QPixmap::fromImage(CVLEqualizerGraphHelper::graphImageWithSize(
        EqualizerController::kPresetImageSize, all.get(), CVLEqualizerGraphHelper::presetGradientColors())));
    layout->addWidget(cell(QStringLiteral("Preset picture, 320 × 240"), picture));
    layout->addStretch();
    return page;
}

} // namespace gallery
