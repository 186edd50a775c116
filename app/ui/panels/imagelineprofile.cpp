/*
 * Turns annotation JSON into the three curves of the profile plot. OnOverlayerChanged finds the
 * selected line, locks the viewer's frame, clamps the two end points to it, walks the pixels
 * between them with samplePoints and collects their colour channels. The results stay in local
 * lists until the lock is released; then they move into the plot together with their maxima, and
 * refreshPlot draws them. An early return on the way leaves the previous curves standing.
 */
#include "imagelineprofile.h"

#include "cimageprofileplot.h"
#include "kxdata.h"

#include <QGridLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ORVIK {
namespace UI {

using GENERAL::KxData;

namespace {

constexpr int kLineType = 3;

// Coordinate i of a shape, rounded half away from zero and clamped into
// 0 .. limit in double before it becomes an int; missing or not a number: 0.
int coordinate(const QJsonArray &values, int i, int limit)
{
    const double v = i < values.size() && values.at(i).isDouble() ? values.at(i).toDouble() : 0.0;
    if (std::isnan(v))
        return 0;
    // A limit below 0 is raised to 0 because std::clamp needs ordered bounds. With limit 639,
    // 639.6 rounds to 640 and becomes 639; -3.5 becomes 0.
    return int(std::clamp(std::round(v), 0.0, double(std::max(limit, 0))));
}

// The first line whose name is selected, or an empty object.
QJsonObject selectedLine(const QJsonObject &root)
{
    QStringList selected;
    for (const QJsonValue &name : root.value(QStringLiteral("Selected")).toArray())
        if (name.isString())
            selected.append(name.toString());
    // The order of Shapes decides, not that of Selected. A missing or wrongly typed list reads as
    // an empty array, so it ends in the empty object.
    for (const QJsonValue &entry : root.value(QStringLiteral("Shapes")).toArray()) {
        const QJsonObject shape = entry.toObject();
        const QJsonValue type = shape.value(QStringLiteral("Type"));
        if (type.isDouble() && type.toDouble() == kLineType
            && selected.contains(shape.value(QStringLiteral("Name")).toString()))
            return shape;
    }
    return QJsonObject();
}

// Unlocks the frame on every way out.
class FrameLock
{
public:
    explicit FrameLock(const ImageLineProfile::FrameSource &source) : m_source(source)
    {
        // An empty std::function throws when called, so an unset one is skipped here and in the
        // destructor.
        if (m_source.lock)
            m_source.lock();
    }
    ~FrameLock()
    {
        if (m_source.unlock)
            m_source.unlock();
    }
    // A copy would unlock a second time.
    FrameLock(const FrameLock &) = delete;
    FrameLock &operator=(const FrameLock &) = delete;

private:
    const ImageLineProfile::FrameSource &m_source;
};

} // namespace

ImageLineProfile::ImageLineProfile(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ORVIK__UI__ImageLineProfile"));
    resize(329, 228);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setWindowTitle(tr("Form"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_plot = new CimageProfilePlot(this);
    m_plot->setObjectName(QStringLiteral("widget"));
    grid->addWidget(m_plot, 0, 0);
}

ImageLineProfile::~ImageLineProfile() = default;

void ImageLineProfile::setFrameSource(FrameSource source)
{
    m_source = std::move(source);
}

void ImageLineProfile::setProfileType(int style)
{
    m_plot->setNightStyle(style != 0);
}

void ImageLineProfile::SetWindowsStyle(int style)
{
    setProfileType(style);
}

QVector<QPoint> ImageLineProfile::samplePoints(QPoint a, QPoint b)
{
    QVector<QPoint> points;
    const int dx = std::abs(b.x() - a.x());
    const int dy = std::abs(b.y() - a.y());
    if (dx == 0 && dy == 0)
        return points;
    // Steps along the longer axis from the end with the smaller coordinate on it, so swapping a
    // and b gives the same points. The other coordinate is interpolated with a division that drops
    // the fraction: from (0, 0) to (4, 2) y runs 0, 0, 1, 1, 2. The product is taken in 64 bits
    // because two large extents can overflow an int. Equal extents take the second branch.
    if (dy < dx) {
        const QPoint s = a.x() <= b.x() ? a : b;
        const QPoint e = a.x() <= b.x() ? b : a;
        points.reserve(dx + 1);
        for (int k = 0; k <= dx; ++k)
            points.append(QPoint(s.x() + k, s.y() + int((int64_t(k) * (e.y() - s.y())) / dx)));
    } else {
        const QPoint s = a.y() <= b.y() ? a : b;
        const QPoint e = a.y() <= b.y() ? b : a;
        points.reserve(dy + 1);
        for (int k = 0; k <= dy; ++k)
            points.append(QPoint(s.x() + int((int64_t(k) * (e.x() - s.x())) / dy), s.y() + k));
    }
    return points;
}

void ImageLineProfile::OnOverlayerChanged(QString json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject line = selectedLine(document.object());
    if (line.isEmpty())
        return;
    const QJsonArray values = line.value(QStringLiteral("Coordinates")).toArray();

    QVector<double> red, green, blue;
    {
        FrameLock lock(m_source);
        KxData *frame = m_source.frame ? m_source.frame() : nullptr;
        if (!frame || frame->m_width <= 0 || frame->m_height <= 0)
            return;
        const int maxX = frame->m_width - 1;
        const int maxY = frame->m_height - 1;
        // The array is read as x1, y1, x2, y2. Clamping to the last column and row keeps the
        // samples inside the frame.
        const QPoint a(coordinate(values, 0, maxX), coordinate(values, 1, maxY));
        const QPoint b(coordinate(values, 2, maxX), coordinate(values, 3, maxY));
        // A view of the frame's pixels: valid only under the lock.
        const QImage image = frame->ToQImage(false);
        if (image.isNull())
            return;
        const QVector<QPoint> points = samplePoints(a, b);
        // Also guarantees non-empty lists for std::max_element below, whose result is
        // dereferenced.
        if (points.isEmpty())
            return;
        red.reserve(points.size());
        green.reserve(points.size());
        blue.reserve(points.size());
        for (const QPoint &p : points) {
            // pixel() gives 8-bit channels, so the collected values lie in 0 .. 255.
            const QRgb pixel = image.pixel(p);
            red.append(qRed(pixel));
            green.append(qGreen(pixel));
            blue.append(qBlue(pixel));
        }
    }
    // The maxima are read before the moves, which take the data out of the local lists;
    // refreshPlot comes last because it reads both.
    m_plot->max_red = *std::max_element(red.cbegin(), red.cend());
    m_plot->max_green = *std::max_element(green.cbegin(), green.cend());
    m_plot->max_blue = *std::max_element(blue.cbegin(), blue.cend());
    m_plot->red = std::move(red);
    m_plot->green = std::move(green);
    m_plot->blue = std::move(blue);
    m_plot->refreshPlot();
}

} // namespace UI
} // namespace ORVIK
