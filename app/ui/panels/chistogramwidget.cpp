/*
 * Builds the histogram dock and keeps its spin boxes, channel buttons and plot in step. A box
 * feeds the plot's slots; the plot's valueChanged comes back through onPlotValueChanged, which
 * rewrites the boxes and emits SetLevels. Histograms arrive through OnHistogramChanged, which
 * writes the same boxes and plot with signals blocked, so a viewer's update does not go back out
 * as a change. The counts are kept in the plot, and the settings singleton is told when the dock
 * is shown or hidden.
 */
#include "chistogramwidget.h"

#include "chistogramplot.h"
#include "settingsmanager.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>

using ORVIK::GLOBAL::SettingsManager;

namespace ORVIK {
namespace UI {

namespace {

constexpr int kMinimumPlotHeight = 150; // pixels

// sum(i * gray[i]) / total, the total summed in whole counts; 0 for an
// empty histogram.
int averageGray(const QVector<double> &gray)
{
    double weighted = 0.0;
    int64_t total = 0;
    for (int i = 0; i < gray.size(); ++i) {
        const double count = gray[i];
        // Non-finite, zero and negative bins are skipped, and the upper bound keeps the cast to
        // int64_t in range. With 10 counts in bin 0 and 30 in bin 4, weighted is 120 and total 40,
        // which gives 3.
        if (!std::isfinite(count) || count <= 0 || count > 9.0e15)
            continue;
        weighted += i * count;
        total += int64_t(count);
    }
    return total > 0 ? qRound(weighted / double(total)) : 0;
}

QLabel *label(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(objectName);
    return l;
}

} // namespace

CHistogramWidget::CHistogramWidget(QWidget *parent)
    : QWidget(parent)
{
    // Must come first: the connections use the widgets it creates, and the initial values it sets
    // are not yet connected to anything, so construction emits no SetLevels or
    // SetHistogramChannel.
    buildForm();

    connect(m_left, QOverload<int>::of(&QSpinBox::valueChanged), m_plot,
            &CHistogramPlot::setLeftVal);
    connect(m_right, QOverload<int>::of(&QSpinBox::valueChanged), m_plot,
            &CHistogramPlot::setRightVal);
    connect(m_gamma, QOverload<double>::of(&QDoubleSpinBox::valueChanged), m_plot,
            &CHistogramPlot::setGamma);
    connect(m_plot, &CHistogramPlot::valueChanged, this, &CHistogramWidget::onPlotValueChanged);
    connect(m_channels, &QButtonGroup::idToggled, this, &CHistogramWidget::onChannelToggled);
}

CHistogramWidget::~CHistogramWidget() = default;

void CHistogramWidget::buildForm()
{
    setObjectName(QStringLiteral("CHistogramWidget"));
    setWindowTitle(tr("Form"));
    auto *layout = new QVBoxLayout(this);

    m_lightRow = new QWidget(this);
    m_lightRow->setObjectName(QStringLiteral("widget_3"));
    auto *lightLayout = new QHBoxLayout(m_lightRow);
    lightLayout->addWidget(label(QStringLiteral("label_light_1"), tr("Light Source:"), m_lightRow));
    lightLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_lightName = label(QStringLiteral("label_light_2"), QString(), m_lightRow);
    lightLayout->addWidget(m_lightName);
    m_lightRow->hide();

    m_channelRow = new QWidget(this);
    m_channelRow->setObjectName(QStringLiteral("widget_4"));
    auto *channelLayout = new QHBoxLayout(m_channelRow);
    channelLayout->setSpacing(2);
    channelLayout->addWidget(label(QStringLiteral("label_5"), tr("Channel:"), m_channelRow));
    m_channels = new QButtonGroup(this);
    // A button's index becomes its group id, the channel number given to the plot and sent out
    // through SetHistogramChannel, so the order here is fixed. QT_TR_NOOP marks the texts for
    // translation; tr() looks them up in the loop.
    const struct
    {
        const char *name;
        const char *text;
    } buttons[5] = {{"radioButton_rgb", QT_TR_NOOP("RGB")},
                    {"radioButton_red", QT_TR_NOOP("Red")},
                    {"radioButton_green", QT_TR_NOOP("Green")},
                    {"radioButton_blue", QT_TR_NOOP("Blue")},
                    {"radioButton_gray", QT_TR_NOOP("Gray")}};
    for (int id = 0; id < 5; ++id) {
        auto *button = new QRadioButton(tr(buttons[id].text), m_channelRow);
        button->setObjectName(QString::fromLatin1(buttons[id].name));
        m_channels->addButton(button, id);
        channelLayout->addWidget(button);
    }
    m_channels->button(0)->setChecked(true);

    m_plot = new CHistogramPlot(this);
    m_plot->setObjectName(QStringLiteral("widget"));
    m_plot->setStyleSheet(QStringLiteral("border-color:rgb(0, 255, 0);"));
    m_plot->setBackgroundColor(QColor(240, 240, 240));
    // Readable bins and lines even where a layout gives the dock little room.
    m_plot->setMinimumHeight(kMinimumPlotHeight);

    auto *levelRow = new QWidget(this);
    auto *levelLayout = new QHBoxLayout(levelRow);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->addWidget(label(QStringLiteral("label"), tr("Left"), levelRow));
    m_left = new QSpinBox(levelRow);
    m_left->setObjectName(QStringLiteral("spinBoxLeft"));
    m_left->setRange(0, 255);
    levelLayout->addWidget(m_left);
    levelLayout->addWidget(label(QStringLiteral("label_2"), tr("Gamma"), levelRow));
    m_gamma = new QDoubleSpinBox(levelRow);
    m_gamma->setObjectName(QStringLiteral("doubleSpinBox_gamma"));
    // Two decimals are needed for the 0.01 minimum; with one, the box would round it to 0. The
    // limits are the plot's own, so box and plot hold gamma to the same range.
    m_gamma->setDecimals(2);
    m_gamma->setRange(CHistogramPlot::kMinGamma, CHistogramPlot::kMaxGamma);
    m_gamma->setSingleStep(0.05);
    m_gamma->setValue(1.0);
    levelLayout->addWidget(m_gamma);
    levelLayout->addWidget(label(QStringLiteral("label_3"), tr("Right"), levelRow));
    m_right = new QSpinBox(levelRow);
    m_right->setObjectName(QStringLiteral("spinBoxRight"));
    m_right->setRange(0, 255);
    m_right->setValue(255);
    levelLayout->addWidget(m_right);
    // Typed values count once complete (Enter, focus out): each histogram the
    // viewer sends back opens the ranges again, so a partly typed level (the
    // "2" of "200") would cross the other line and drag it along.
    for (QAbstractSpinBox *box : {static_cast<QAbstractSpinBox *>(m_left),
                                  static_cast<QAbstractSpinBox *>(m_right),
                                  static_cast<QAbstractSpinBox *>(m_gamma)})
        box->setKeyboardTracking(false);

    auto *grayRow = new QWidget(this);
    grayRow->setObjectName(QStringLiteral("widget_2"));
    auto *grayLayout = new QHBoxLayout(grayRow);
    grayLayout->addWidget(label(QStringLiteral("label_4"), tr("Average Grayscale:"), grayRow));
    m_grayValue = label(QStringLiteral("label_gray"), QString(), grayRow);
    grayLayout->addWidget(m_grayValue);

    // The stretch factors give the plot most of the height: 8 of 11 shares while one of the two
    // top rows is hidden.
    layout->addWidget(m_lightRow, 1);
    layout->addWidget(m_channelRow, 1);
    layout->addWidget(m_plot, 8);
    layout->addWidget(levelRow, 1);
    layout->addWidget(grayRow, 1);
}

void CHistogramWidget::SetWindowsStyle(int dark)
{
    if (dark) {
        m_plot->setBackgroundColor(QColor(50, 50, 50));
        m_plot->setAxisColor(QColor(240, 240, 240));
    } else {
        m_plot->setBackgroundColor(QColor(240, 240, 240));
        m_plot->setAxisColor(Qt::black);
    }
}

void CHistogramWidget::OnHistogramChanged(int bitdepth, QVector<double> r, QVector<double> g,
                                          QVector<double> b, QVector<double> gray, int left,
                                          int right, double gamma, void *view, bool isRoiEnable)
{
    Q_UNUSED(bitdepth);
    Q_UNUSED(view);
    // With isRoiEnable set, the plot, the levels and the boxes keep what they show; the average
    // gray below is still renewed.
    if (!isRoiEnable) {
        const int bits = r.size() <= 256 ? 8 : 16;
        // The depth goes first: setBitDepth resizes the bins to zeros, so calling it after
        // setCounts would wipe the counts.
        if (bits != m_plot->bitDepth())
            m_plot->setBitDepth(bits);
        m_plot->setCounts(r, g, b, gray);

        const int last = m_plot->levels() - 1;
        const int l = std::clamp(left, 0, last);
        const int rr = std::clamp(right, 0, last);
        const double gm = CHistogramPlot::clampGamma(gamma);
        {
            // The blockers last until this scope closes. Without them a setRange or setValue that
            // changes a box would run the plot's slots and could come back as SetLevels. The
            // ranges are reopened before the values are set because onPlotValueChanged narrows
            // them: with the left box still limited to 0 .. 199, a new left level of 210 would be
            // stored as 199.
            const QSignalBlocker blockLeft(m_left);
            const QSignalBlocker blockRight(m_right);
            const QSignalBlocker blockGamma(m_gamma);
            const QSignalBlocker blockPlot(m_plot);
            m_left->setRange(0, last);
            m_right->setRange(0, last);
            m_left->setValue(l);
            m_right->setValue(rr);
            m_gamma->setValue(gm);
            // Lines first, so the histogram is drawn once, with them.
            m_plot->setLevels(l, rr, gm, false);
            m_plot->updatePlot();
        }
        m_plot->setEnabled(true);
    }
    m_grayValue->setText(QString::number(averageGray(gray)));
}

void CHistogramWidget::OnHistogramChanged(int bitdepth, QVector<double> r, QVector<double> g,
                                          QVector<double> b, QVector<double> gray, int left,
                                          int right, double gamma, void *view)
{
    OnHistogramChanged(bitdepth, std::move(r), std::move(g), std::move(b), std::move(gray), left,
                       right, gamma, view, false);
}

void CHistogramWidget::onPlotValueChanged(double lhs, double rhs, double gamma)
{
    const QSignalBlocker blockLeft(m_left);
    const QSignalBlocker blockRight(m_right);
    const QSignalBlocker blockGamma(m_gamma);
    // Ranges first, so each value lands inside the range it is meant for.
    const int last = m_plot->levels() - 1;
    // Each range stops one short of the other level. With lhs 50.7, rhs 200.4 and last 255, the
    // left box gets the range 0 .. 199 and the value 50, the right box 51 .. 255 and 200. The
    // clamp covers the ends: rhs 0 would otherwise give an upper limit of -1.
    m_left->setRange(0, std::clamp(int(rhs - 1), 0, last));
    m_left->setValue(int(lhs));
    m_right->setRange(std::clamp(int(lhs + 1), 0, last), last);
    m_right->setValue(int(rhs));
    m_gamma->setValue(gamma);
    // Sends the whole levels the boxes ended up with, but gamma as it came, without the box's
    // rounding to two decimals.
    emit SetLevels(m_left->value(), m_right->value(), gamma);
}

void CHistogramWidget::onChannelToggled(int id, bool checked)
{
    // Switching channel in the exclusive group toggles two buttons, the old one off and the new
    // one on; acting on the latter alone sends one change.
    if (!checked)
        return;
    m_plot->onTypeChanged(id);
    emit SetHistogramChannel(id);
}

void CHistogramWidget::OnSetHistLightSourse(QString name)
{
    int id = 0;
    if (name == QLatin1String("FITC"))
        id = 2;
    else if (name == QLatin1String("RHOD"))
        id = 1;
    else if (name == QLatin1String("DAPI"))
        id = 3;
    // Going through the button reuses onChannelToggled for the plot and the viewer, and works
    // while the channel row is hidden. If that button is already checked nothing toggles, so no
    // channel is sent.
    m_channels->button(id)->setChecked(true);
    m_lightName->setText(name);
}

void CHistogramWidget::OnFluoView(bool fluo)
{
    m_lightRow->setVisible(fluo);
    m_channelRow->setVisible(!fluo);
}

void CHistogramWidget::showEvent(QShowEvent *event)
{
    // Qt delivers show and hide events also when a parent is shown or hidden, so the flag follows
    // those changes too.
    SettingsManager::instance()->histogram_visible = true;
    QWidget::showEvent(event);
}

void CHistogramWidget::hideEvent(QHideEvent *event)
{
    SettingsManager::instance()->histogram_visible = false;
    QWidget::hideEvent(event);
}

} // namespace UI
} // namespace ORVIK
