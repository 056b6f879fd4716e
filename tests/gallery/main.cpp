// practyx_gallery: one window with every control of the program in every
// state, the light appearance on the left and the dark one on the right.
//
//   practyx_gallery                        opens the window
//   practyx_gallery --png FILE [--ratio 1|2] [--appearance light|dark] [--page TEXT]
//                                          writes the gallery offscreen to FILE;
//                                          --page: only the pages whose title holds TEXT
//
// The ratio defaults to the screen's (so QT_SCALE_FACTOR=2 gives ratio 2).
// Without --appearance both sides are written side by side. The logical size
// of what was written is printed as "WIDTHxHEIGHT".

#include "Appearance.h"
#include "Gallery.h"
#include "GuiSupport.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextStream>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <optional>

using pf::ui::AppearanceKind;

namespace {

constexpr char kSideProperty[] = "practyxGallerySide";
constexpr int kGap = 12;

// Paints every widget of a side with that side's appearance in effect, so
// both sides are live in one window. The PNG is written one side at a time
// with that side's palette as the application's, so colours that views take
// when the appearance changes are right there too.
class GalleryApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && receiver->isWidgetType()) {
            for (QObject *o = receiver; o; o = o->parent()) {
                const QVariant side = o->property(kSideProperty);
                if (side.isValid()) {
                    const auto kind = AppearanceKind(side.toInt());
                    pf::ui::Appearance::PaintScope scope(kind, pftest::fixedPalette(kind).color(QPalette::Highlight));
                    return QApplication::notify(receiver, event);
                }
            }
        }
        return QApplication::notify(receiver, event);
    }
};

QWidget *buildSide(AppearanceKind kind, const QString &pageFilter)
{
    auto *side = new QFrame;
    side->setProperty(kSideProperty, int(kind));
    side->setPalette(pftest::fixedPalette(kind));
    side->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(side);
    layout->setContentsMargins(kGap, kGap, kGap, kGap);
    layout->setSpacing(6);
    auto *heading = new QLabel(kind == AppearanceKind::Dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
    QFont big = heading->font();
    big.setPointSizeF(14);
    big.setBold(true);
    heading->setFont(big);
    layout->addWidget(heading);
    for (const gallery::Page &page : gallery::pages()) {
        if (!page.title.contains(pageFilter, Qt::CaseInsensitive))
            continue;
        auto *title = new QLabel(page.title);
        QFont bold = title->font();
        bold.setBold(true);
        bold.setPointSizeF(11);
        title->setFont(bold);
        layout->addSpacing(6);
        layout->addWidget(title);
        layout->addWidget(page.build());
    }
    layout->addStretch(1);
    return side;
}

struct Options {
    QString png;
    std::optional<qreal> ratio;
    std::optional<AppearanceKind> appearance;
    QString page; // empty: every page
};

std::optional<Options> parse(const QStringList &arguments, QString *error)
{
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (a == QLatin1String("--png") && hasValue) {
            options.png = arguments[++i];
        } else if (a == QLatin1String("--ratio") && hasValue) {
            const QString v = arguments[++i];
            if (v != QLatin1String("1") && v != QLatin1String("2")) {
                *error = QStringLiteral("--ratio takes 1 or 2");
                return std::nullopt;
            }
            options.ratio = v.toDouble();
        } else if (a == QLatin1String("--page") && hasValue) {
            options.page = arguments[++i];
        } else if (a == QLatin1String("--appearance") && hasValue) {
            const QString v = arguments[++i];
            if (v == QLatin1String("light"))
                options.appearance = AppearanceKind::Light;
            else if (v == QLatin1String("dark"))
                options.appearance = AppearanceKind::Dark;
            else {
                *error = QStringLiteral("--appearance takes light or dark");
                return std::nullopt;
            }
        } else {
            *error = QStringLiteral("unknown argument %1").arg(a);
            return std::nullopt;
        }
    }
    if (options.png.isEmpty() && (options.ratio || options.appearance)) {
        *error = QStringLiteral("--ratio and --appearance go with --png");
        return std::nullopt;
    }
    return options;
}

int writePng(const Options &options, QWidget *light, QWidget *dark)
{
    const qreal ratio = options.ratio.value_or(qApp->devicePixelRatio());
    std::vector<std::pair<AppearanceKind, QWidget *>> sides;
    if (!options.appearance || *options.appearance == AppearanceKind::Light)
        sides.push_back({AppearanceKind::Light, light});
    if (!options.appearance || *options.appearance == AppearanceKind::Dark)
        sides.push_back({AppearanceKind::Dark, dark});

    std::vector<QImage> images;
    QSize logical;
    for (auto [kind, widget] : sides) {
        pftest::useFixedLook(kind);
        QCoreApplication::processEvents();
        images.push_back(pftest::render(widget, ratio));
        logical.setWidth(logical.width() + widget->width());
        logical.setHeight(std::max(logical.height(), widget->height()));
    }
    pftest::useFixedLook(AppearanceKind::Light);

    QImage out(QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    out.fill(QColor(0x80, 0x80, 0x80));
    {
        QPainter painter(&out);
        int x = 0;
        for (const QImage &image : images) {
            painter.drawImage(QPointF(x, 0), image);
            x += qRound(image.width() / ratio);
        }
    }
    out.setDevicePixelRatio(1.0);
    // Quality 80 is zlib's fastest level: the default one made each test run
    // take a fifth more processor time, for pages that are looked at and
    // thrown away (their files are a quarter larger at this level).
    constexpr int fastestCompression = 80;
    if (!out.save(options.png, "PNG", fastestCompression)) {
        std::fprintf(stderr, "practyx_gallery: cannot write %s\n", qPrintable(options.png));
        return 1;
    }
    std::printf("%dx%d\n", logical.width(), logical.height());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Writing a PNG needs no display; decide before the application starts.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--png") == 0 && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");

    GalleryApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("practyx_gallery"));
    QString error;
    const std::optional<Options> options = parse(QCoreApplication::arguments(), &error);
    if (!options) {
        std::fprintf(stderr,
                     "practyx_gallery: %s\nusage: practyx_gallery [--png FILE [--ratio 1|2] "
                     "[--appearance light|dark] [--page TEXT]]\n",
                     qPrintable(error));
        return 2;
    }
    pftest::useFixedLook();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Practyx controls"));
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QWidget *light = buildSide(AppearanceKind::Light, options->page);
    QWidget *dark = buildSide(AppearanceKind::Dark, options->page);
    row->addWidget(light);
    row->addWidget(dark);
    // Both sides the same width, so the pages line up.
    const int width = std::max(light->sizeHint().width(), dark->sizeHint().width());
    light->setFixedWidth(width);
    dark->setFixedWidth(width);

    if (!options->png.isEmpty()) {
        // Shown off screen before measuring, so that every page's own layout
        // has settled: laid out only while the render paints, a page grows
        // over the caption below it after that caption was drawn.
        content->setAttribute(Qt::WA_DontShowOnScreen);
        content->show();
        QCoreApplication::processEvents();
        content->adjustSize();
        light->resize(width, content->height());
        dark->resize(width, content->height());
        return writePng(*options, light, dark);
    }

    auto *scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    auto *outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    window.resize(std::min(2 * width + 24, 1600), 900);
    window.show();
    return app.exec();
}
