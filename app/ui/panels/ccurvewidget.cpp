/*
 * Wraps the curve plot in a dialog with channel, reset and closing buttons. Both constructors
 * build the plot and then share buildForm(), which lays out the controls, applies the colours and
 * wires the signals. Button clicks go to the plot through slots bound by object name, and the
 * plot's finished tables are passed on unchanged through the dialog's own signal.
 */
#include "ccurvewidget.h"

#include "ccurveplot.h"
#include "orvikalgorithm.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>

CCurveWidget::CCurveWidget(QWidget *parent, const QColor &curveColor, const QColor &background)
    : QDialog(parent)
    , m_plot(new CCurvePlot(this))
{
    buildForm(curveColor, background);
}

CCurveWidget::CCurveWidget(QWidget *parent, const QColor &curveColor, const QColor &background,
                           std::unique_ptr<COrvikAlgorithmDllLite> algorithm)
    : QDialog(parent)
    , m_plot(new CCurvePlot(std::move(algorithm), this))
{
    buildForm(curveColor, background);
}

CCurveWidget::~CCurveWidget() = default;

void CCurveWidget::buildForm(const QColor &curveColor, const QColor &background)
{
    setObjectName(QStringLiteral("CCurveWidget"));
    resize(400, 300);
    setWindowTitle(tr("Curve"));
    // CustomizeWindowHint drops the default title bar buttons, so just the title and the close
    // button asked for here remain.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);

    auto *grid = new QGridLayout(this);
    m_plot->setObjectName(QStringLiteral("plot"));
    grid->addWidget(m_plot, 0, 0);

    auto *row = new QHBoxLayout;
    auto *channels = new QButtonGroup(this);
    channels->setExclusive(true);
    const struct
    {
        const char *name;
        const char *style;
    } colours[4] = {{"pushButton_rgb", "background-color: rgb(255, 255, 255);"},
                    {"pushButton_Red", "background-color: rgb(255, 0, 0);\n"},
                    {"pushButton_Green", "background-color: rgb(0, 255, 0);\n"},
                    {"pushButton_Blue", "background-color: rgb(0, 0, 255);\n"}};
    for (const auto &c : colours) {
        auto *button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(c.name));
        button->setFixedSize(20, 20);
        button->setCheckable(true);
        button->setStyleSheet(QString::fromLatin1(c.style));
        channels->addButton(button);
        row->addWidget(button);
    }
    // Matches channel 0, with which the plot starts. setChecked() emits no clicked(), so
    // setChannel() does not run.
    channels->buttons().first()->setChecked(true);
    row->addStretch(1);
    const struct
    {
        const char *name;
        const char *text;
    } actions[3] = {{"pushButton_Reset", QT_TR_NOOP("Reset")},
                    {"pushButton_OK", QT_TR_NOOP("OK")},
                    {"pushButton_Cancel", QT_TR_NOOP("Cancel")}};
    for (const auto &a : actions) {
        // The texts are marked with QT_TR_NOOP in the table above and translated here, at run
        // time.
        auto *button = new QPushButton(tr(a.text), this);
        button->setObjectName(QString::fromLatin1(a.name));
        // Push buttons in a dialog are auto-default otherwise, and Enter could then trigger Reset,
        // OK or Cancel.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    grid->addLayout(row, 1, 0);

    m_plot->setCurveColor(curveColor);
    m_plot->setBackgroundColor(background);
    connect(m_plot, &CCurvePlot::colorTableChanged, this, &CCurveWidget::onPlotColorTableChanged);
    // Binds the on_<object name>_clicked slots, so it must run after the buttons exist and are
    // named. Renaming a button or its slot alone silently breaks the link.
    QMetaObject::connectSlotsByName(this);
}

void CCurveWidget::onPlotColorTableChanged(int channel, QVector<double> &red,
                                           QVector<double> &green, QVector<double> &blue)
{
    emit colorTableChanged(channel, red, green, blue);
}

void CCurveWidget::on_pushButton_rgb_clicked() { m_plot->setChannel(0); }
void CCurveWidget::on_pushButton_Red_clicked() { m_plot->setChannel(1); }
void CCurveWidget::on_pushButton_Green_clicked() { m_plot->setChannel(2); }
void CCurveWidget::on_pushButton_Blue_clicked() { m_plot->setChannel(3); }
void CCurveWidget::on_pushButton_Reset_clicked() { m_plot->reset(); }
// Sends no tables: they already went out through the signal while editing.
void CCurveWidget::on_pushButton_OK_clicked() { accept(); }
// Restores nothing by itself; the caller learns of the cancel from the dialog's result.
void CCurveWidget::on_pushButton_Cancel_clicked() { reject(); }
