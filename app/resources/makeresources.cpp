// Writes the project-made resources of the main window into a resources
// folder: customconfig.ini with the built-in layouts ("Defult", "Simple",
// "Measure") arranged on the real main window offscreen, the two help
// pictures, the check-box indicators of the help dialog and the settings
// icon.

#include "cameramanager.h"
#include "mainwindow.h"
#include "settingsmanager.h"
#include "uimanager.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

bool savePicture(const QImage &image, const QString &path)
{
    // QImage::save does not create folders, so the path is made first. If that fails, the save
    // fails too and is reported below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (image.save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// The card behind the help dialog's text; its buttons and check box are the
// dialog's own widgets, in a row along the lower edge.
QImage helpPicture(const QSize &size, const QString &title, const QStringList &lines)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; the fill also leaves the area outside the rounded
    // corners transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    // The one-pixel inset keeps the two-pixel outline, which is centred on the path, inside the
    // image.
    bubble.addRoundedRect(QRectF(1, 1, size.width() - 2, size.height() - 2), 10, 10);
    p.fillPath(bubble, QColor(255, 255, 255));
    p.setPen(QPen(QColor(30, 120, 220), 2));
    p.drawPath(bubble);
    QFont font(QStringLiteral("DejaVu Sans"), 13, QFont::Bold);
    p.setFont(font);
    p.setPen(QColor(30, 120, 220));
    p.drawText(QRect(14, 10, size.width() - 28, 30), Qt::AlignLeft | Qt::AlignVCenter, title);
    font.setBold(false);
    font.setPointSize(10);
    // The painter holds its own copy of the font, so the changed one has to be set again.
    p.setFont(font);
    p.setPen(QColor(60, 60, 60));
    // For the 244-pixel-high card the text area runs from 44 to 188, which leaves 56 pixels below
    // it for the dialog's widgets.
    p.drawText(QRect(14, 44, size.width() - 28, size.height() - 100),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, lines.join(QLatin1Char('\n')));
    return image;
}

// The states follow Qt::CheckState: 0 draws an empty box, 1 a dash and 2 a tick. Disabled boxes
// use the same shapes in grey.
QImage checkBoxPicture(int state, bool disabled)
{
    QImage image(18, 18, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor frame = disabled ? QColor(170, 170, 170) : QColor(30, 120, 220);
    p.setPen(QPen(frame, 1.5));
    p.setBrush(disabled ? QColor(235, 235, 235) : Qt::white);
    p.drawRoundedRect(QRectF(1.5, 1.5, 15, 15), 3, 3);
    p.setPen(QPen(frame, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (state == 2) {
        const QPointF tick[] = {QPointF(4.5, 9.5), QPointF(7.5, 12.5), QPointF(13.5, 5.5)};
        p.drawPolyline(tick, 3);
    } else if (state == 1) {
        p.drawLine(QPointF(5, 9), QPointF(13, 9));
    }
    return image;
}

QImage settingsPicture(const QColor &colour)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(16, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // Each turn adds to the last, so eight steps of 45 degrees place teeth all round the centre. A
    // tooth reaches from 14 to 8 units out and overlaps the disc of radius 10, leaving no gap.
    for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(-2.5, -14, 5, 6));
        p.rotate(45);
    }
    p.drawEllipse(QPointF(0, 0), 10, 10);
    p.setBrush(Qt::transparent);
    // Painting a transparent colour in the default mode would change nothing; Clear erases the
    // pixels and so cuts the hole.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QPointF(0, 0), 4, 4);
    return image;
}

// The measure panel's picture shape: a framed landscape.
QImage pictureShapePicture()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.setBrush(QColor(235, 240, 250));
    p.drawRect(QRectF(3, 5, 26, 22));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 180, 40));
    p.drawEllipse(QPointF(22, 11), 3, 3);
    p.setBrush(QColor(60, 150, 80));
    // The outer points touch the inner edge of the frame, whose two-pixel pen covers x 2 to 4 and
    // 28 to 30 and y 26 to 28.
    const QPointF hills[] = {QPointF(4, 26), QPointF(12, 14), QPointF(18, 21), QPointF(22, 17), QPointF(28, 26)};
    p.drawPolygon(hills, 5);
    return image;
}

bool writePictures(const QString &out)
{
    const QString help = out + QStringLiteral("/hi_dpi/help_img/");
    bool ok = savePicture(
        helpPicture(QSize(293, 244), QStringLiteral("Tool bar"),
                    {QStringLiteral("The tool bar above holds the camera, capture, measuring "
                                    "and layout commands."),
                     QStringLiteral("Drag a button off the bar to remove it.")}),
        help + QStringLiteral("EN_help_1.png"));
    // The save stands to the left of && here and below, so a failed picture does not stop the
    // others from being written, while ok still remembers the failure.
    ok = savePicture(helpPicture(QSize(315, 227), QStringLiteral("Image Control"),
                                 {QStringLiteral("The left panel opens cameras (Basic), "
                                                 "measures (Measure) and adjusts the image "
                                                 "(Advanced).")}),
                     help + QStringLiteral("EN_help_2.png"))
         && ok;
    const QString boxes = out + QStringLiteral("/qss/flatwhite/");
    // Indexed by the state passed to checkBoxPicture. The spellings become the file names.
    const char *const names[] = {"checkbox_unchecked", "checkbox_parcial", "checkbox_checked"};
    for (int state = 0; state < 3; ++state) {
        ok = savePicture(checkBoxPicture(state, false),
                         boxes + QLatin1String(names[state]) + QStringLiteral(".png"))
             && ok;
        ok = savePicture(checkBoxPicture(state, true),
                         boxes + QLatin1String(names[state]) + QStringLiteral("_disable.png"))
             && ok;
    }
    const QString icons = out + QStringLiteral("/hi_dpi/toolbar_icon/");
    ok = savePicture(settingsPicture(QColor(90, 90, 90)), icons + QStringLiteral("settings_normal.png")) && ok;
    ok = savePicture(settingsPicture(QColor(30, 120, 220)), icons + QStringLiteral("settings_over.png")) && ok;
    ok = savePicture(settingsPicture(QColor(20, 70, 150)), icons + QStringLiteral("settings_press.png")) && ok;
    ok = savePicture(pictureShapePicture(), out + QStringLiteral("/hi_dpi/measure_icon/picture_normal.png")) && ok;
    return ok;
}

QDockWidget *dock(MainWindow &window, const char *name)
{
    // The name is the dock's object name, not its title. findChild gives nullptr for an unknown
    // name and arrange uses the result directly, so these names must match those set in the main
    // window.
    return window.findChild<QDockWidget *>(QLatin1String(name));
}

void arrange(MainWindow &window, bool gallery, bool layer, bool histogram, bool profile)
{
    // Each dock is placed and shown or hidden explicitly on every call, so a layout does not
    // inherit these choices from the one arranged before it.
    window.addDockWidget(Qt::LeftDockWidgetArea, dock(window, "Image Control"));
    window.addDockWidget(Qt::BottomDockWidgetArea, dock(window, "Gallery"));
    window.addDockWidget(Qt::RightDockWidgetArea, dock(window, "Layer Manager"));
    window.addDockWidget(Qt::RightDockWidgetArea, dock(window, "Histogram"));
    window.addDockWidget(Qt::RightDockWidgetArea, dock(window, "Line Profile"));
    dock(window, "Image Control")->setVisible(true);
    dock(window, "Gallery")->setVisible(gallery);
    dock(window, "Layer Manager")->setVisible(layer);
    dock(window, "Histogram")->setVisible(histogram);
    dock(window, "Line Profile")->setVisible(profile);
    window.findChild<QWidget *>(QStringLiteral("mainToolBar"))->setVisible(true);
    window.resizeDocks({dock(window, "Gallery")}, {140}, Qt::Vertical);
    window.resizeDocks({dock(window, "Image Control")}, {300}, Qt::Horizontal);
    // Lets the pending layout events run before the caller saves the window state.
    QCoreApplication::processEvents();
}

bool writeLayouts(const QString &out)
{
    QTemporaryDir work;
    if (!work.isValid())
        return false;
    // The environment and the current folder are redirected before the window is constructed, so
    // settings found through them come from a new, empty folder instead of the user's own.
    qputenv("XDG_CONFIG_HOME", work.path().toLocal8Bit());
    qputenv("HOME", work.path().toLocal8Bit());
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    ORVIK::GLOBAL::CameraManager::setPluginFolder(work.filePath(QStringLiteral("Plugins")));

    // out is absolute, so the change of current folder above does not move this file. Clearing it
    // drops keys left from an earlier run.
    QSettings ini(QDir(out).filePath(QStringLiteral("customconfig.ini")), QSettings::IniFormat);
    ini.clear();
    {
        // The inner block destroys the window while the temporary folder still exists and before
        // the current folder is restored.
        MainWindow window;
        window.showMaximized();
        // The window gets its maximised size before docks are arranged in it.
        QCoreApplication::processEvents();
        struct Layout
        {
            const char *group;
            bool gallery, layer, histogram, profile;
        };
        // The flags go to arrange in this order: "Measure" shows the gallery, layer manager and
        // line profile but hides the histogram. The group names are the keys in the file.
        const Layout layouts[] = {{"Defult", true, true, false, false},
                                  {"Simple", false, false, false, false},
                                  {"Measure", true, true, false, true}};
        for (const Layout &layout : layouts) {
            arrange(window, layout.gallery, layout.layer, layout.histogram, layout.profile);
            const QString group = QLatin1String(layout.group);
            // The 0 is a version number stored with the state; restoreState accepts the data only
            // when given the same number.
            ini.setValue(group + QStringLiteral("/state"), window.saveState(0));
            // Maximised, so each layout keeps the window filling the screen.
            window.setWindowState(Qt::WindowMaximized);
            QCoreApplication::processEvents();
            // This only warns: the geometry is still saved and the result of the run is
            // unaffected.
            if (!window.isMaximized())
                std::fprintf(stderr, "the window is not maximised\n");
            ini.setValue(group + QStringLiteral("/geometry"), window.saveGeometry());
        }
        window.close();
    }
    ini.setValue(QStringLiteral("Install/firstStart"), true);
    // The camera dock shows every page; the first four start unfolded.
    const char *pages[] = {"CameraList", "CaptureRecord", "Exposure", "WhiteBalance",
                           "BlackBalance", "Flip", "CameraParameter", "ExtendedProperties"};
    for (size_t i = 0; i < sizeof(pages) / sizeof(pages[0]); ++i) {
        const QString key = QLatin1String(pages[i]);
        ini.setValue(QStringLiteral("UIDisplay/") + key, true);
        ini.setValue(QStringLiteral("camera_basic/") + key, i < 4);
    }
    // setValue may only buffer, so the file is written here; asking for the status earlier could
    // miss a write error.
    ini.sync();
    QDir::setCurrent(previous);
    return ini.status() == QSettings::NoError;
}

} // namespace

int main(int argc, char **argv)
{
    // QApplication chooses its platform plugin while it is constructed, so the variable must be
    // set before that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Veltaro"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaview Desk"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: tv_makeresources <app/resources folder>\n");
        return 2;
    }
    // Made absolute here because writeLayouts changes the current folder.
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const bool pictures = writePictures(out);
    // Kept in its own variable so that the layouts are written even when a picture failed. The
    // exit code is 0 when both succeed, 1 when either fails and 2 for a missing argument.
    const bool layouts = writeLayouts(out);
    return pictures && layouts ? 0 : 1;
}
