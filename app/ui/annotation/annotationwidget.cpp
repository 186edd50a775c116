/*
 * Builds the annotation panel, with the tree above and the two measurement tables below, and
 * writes ready-made texts into the tables. A show method picks the mode: it sets which tables are
 * visible, empties the geometry table and labels its rows. The matching setter then fills the
 * value column by row number, so labels and setters have to agree on the row order, and a setter
 * called before its show method loses its texts. The intensity table works differently: its labels
 * are written once in the constructor and only its values change later.
 */
#include "annotationwidget.h"

#include "settingsmanager.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared look of both tables: two read-only columns, label and value. It has to run before cells
// are filled, since the columns are created here; the row count is left to the caller.
void setUpTable(QTableWidget *table)
{
    QFont font = table->font();
    font.setPointSize(9);
    table->setFont(font);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The hidden header still lays out the rows: stretching makes them share the table's height,
    // however many there are.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setColumnCount(2);
    table->setColumnWidth(0, 100);
    // Row labels ("Standard Deviation") at full width; the value takes the rest.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

} // namespace

// The measurement area is created before the labels and tables because they take it as their
// parent. Qt's parent links own the child widgets, so no delete is needed.
AnnotationWidget::AnnotationWidget(QWidget *parent)
    : QWidget(parent),
      m_tree(new QTreeWidget(this)),
      m_area(new QWidget(this)),
      m_intensityLabel(new QLabel(tr("Intensity"), m_area)),
      m_intensity(new QTableWidget(m_area)),
      m_geometryLabel(new QLabel(tr("Geometry"), m_area)),
      m_geometry(new QTableWidget(m_area))
{
    setObjectName(QStringLiteral("AnnotationWidget"));
    resize(300, 267);
    setMaximumSize(16777215, 704);
    setWindowTitle(QStringLiteral("Form"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; addLayout hands it to the grid.
    auto *treeBox = new QVBoxLayout;
    treeBox->setObjectName(QStringLiteral("verticalLayout_4"));
    treeBox->setSpacing(0);
    grid->addLayout(treeBox, 0, 0);
    grid->addWidget(m_area, 1, 0);

    m_tree->setObjectName(QStringLiteral("AnnotationTreeWidget"));
    m_tree->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Names are shown whole: a narrow panel scrolls instead of cutting them.
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setDragEnabled(true);
    // Rows can be dragged to another place within this tree only; drops from other widgets are not
    // taken.
    m_tree->setDragDropMode(QAbstractItemView::InternalMove);
    m_tree->setDefaultDropAction(Qt::MoveAction);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setUniformRowHeights(true);
    // Sorting would override the order that inserting and dragging give the rows.
    m_tree->setSortingEnabled(false);
    m_tree->setAnimated(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->header()->setDefaultSectionSize(100);
    m_tree->setHeaderLabels({tr("Color"), tr("Name"), tr("Type")});
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_tree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // Without tracking, the tree gets move events only while a button is held, and so would not
    // report the row under a passing mouse.
    m_tree->setMouseTracking(true);
    // The tree shows no menu of its own; it emits customContextMenuRequested, and whoever connects
    // to that builds the menu.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    treeBox->addWidget(m_tree);

    m_area->setObjectName(QStringLiteral("widget"));
    auto *areaGrid = new QGridLayout(m_area);
    areaGrid->setObjectName(QStringLiteral("gridLayout_2"));
    areaGrid->setSpacing(0);
    areaGrid->setContentsMargins(0, 0, 0, 0);
    for (QLabel *label : {m_intensityLabel, m_geometryLabel}) {
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        label->setMaximumHeight(20);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    m_intensityLabel->setObjectName(QStringLiteral("label_roi"));
    m_geometryLabel->setObjectName(QStringLiteral("label_geometric"));
    m_intensity->setObjectName(QStringLiteral("tableWidget_roi"));
    m_intensity->setFocusPolicy(Qt::NoFocus);
    m_geometry->setObjectName(QStringLiteral("tableWidget_geometric"));
    m_geometry->setFocusPolicy(Qt::StrongFocus);
    areaGrid->addWidget(m_intensityLabel, 0, 0);
    areaGrid->addWidget(m_intensity, 1, 0);
    areaGrid->addWidget(m_geometryLabel, 2, 0);
    areaGrid->addWidget(m_geometry, 3, 0);

    setUpTable(m_intensity);
    setUpTable(m_geometry);
    // The row count comes first, because a table takes items only for cells that exist. These
    // labels are written nowhere else, so clearing the whole table would lose them.
    m_intensity->setRowCount(4);
    const QStringList rows = {tr("Average"), tr("Min"), tr("Max"), tr("Standard Deviation")};
    for (int i = 0; i < rows.size(); ++i)
        m_intensity->setItem(i, 0, new QTableWidgetItem(rows[i]));
    // Five rows fit the longest fixed modes, circle and ellipse; shorter ones leave the lower rows
    // blank.
    m_geometry->setRowCount(5);
    m_area->setVisible(true);
}

AnnotationWidget::~AnnotationWidget() = default;

QTreeWidget *AnnotationWidget::treeWidget() const
{
    return m_tree;
}

QTableWidget *AnnotationWidget::intensityTable() const
{
    return m_intensity;
}

QTableWidget *AnnotationWidget::geometryTable() const
{
    return m_geometry;
}

QWidget *AnnotationWidget::measurementArea() const
{
    return m_area;
}

void AnnotationWidget::setIntensityShown(bool shown)
{
    m_intensityLabel->setVisible(shown);
    m_intensity->setVisible(shown);
}

void AnnotationWidget::setGeometryShown(bool shown)
{
    m_geometryLabel->setVisible(shown);
    m_geometry->setVisible(shown);
}

// Clears both columns, old values included, and keeps the row count. Labels beyond the last row
// are dropped, and an empty list just leaves a blank table.
void AnnotationWidget::setGeometryLabels(const QStringList &labels)
{
    m_geometry->clearContents();
    for (int i = 0; i < labels.size() && i < m_geometry->rowCount(); ++i)
        m_geometry->setItem(i, 0, new QTableWidgetItem(labels[i]));
}

// The table owns the new item and deletes the one it replaces, so a pointer to a value cell does
// not outlive the next write. A row past the end is skipped before an item is created, as the
// table would not take it over.
void AnnotationWidget::setValue(QTableWidget *table, int row, const QString &text)
{
    if (row < table->rowCount())
        table->setItem(row, 1, new QTableWidgetItem(text));
}

void AnnotationWidget::showLengthTable()
{
    setIntensityShown(false);
    setGeometryShown(true);
    setGeometryLabels({tr("Length")});
}

void AnnotationWidget::showPolygonTable()
{
    setIntensityShown(false);
    setGeometryShown(true);
    setGeometryLabels({tr("Perimeter"), tr("Area")});
}

// The five rows are filled by setCircleValues, which the ellipse mode shares; a change of the row
// order has to be made in all three methods.
void AnnotationWidget::showCircleTable()
{
    setIntensityShown(false);
    setGeometryShown(true);
    setGeometryLabels(
        {tr("Circle Center"), tr("Radius"), tr("diameter"), tr("Perimeter"), tr("Area")});
}

void AnnotationWidget::showEllipseTable()
{
    setIntensityShown(false);
    setGeometryShown(true);
    setGeometryLabels(
        {tr("Circle Center"), tr("Long Shaft"), tr("Short Shaft"), tr("Perimeter"), tr("Area")});
}

// The intensity table reappears with the values it last held; setRegionValues or resetValueTable
// has to replace them.
void AnnotationWidget::showRectangleTable()
{
    setIntensityShown(true);
    setGeometryShown(true);
    setGeometryLabels({tr("Width"), tr("Height"), tr("Perimeter"), tr("Area")});
}

void AnnotationWidget::showAngleTable()
{
    setIntensityShown(false);
    setGeometryShown(true);
    setGeometryLabels({tr("Angle")});
}

// Leaves the geometry table visible but blank; setLengthValues then writes labels and values
// together.
void AnnotationWidget::showValueTable()
{
    setIntensityShown(false);
    setGeometryShown(true);
    setGeometryLabels({});
}

// Hides both tables with their labels, while the area around them stays visible.
void AnnotationWidget::hideValueTable()
{
    setIntensityShown(false);
    setGeometryShown(false);
    setGeometryLabels({});
}

// Shows the area only; which tables appear in it still depends on the last mode.
void AnnotationWidget::showPanel()
{
    m_area->setVisible(true);
}

// The geometry table loses its labels as well, so a show method has to run before new values make
// sense there. The intensity table keeps its labels, as only its value column is overwritten.
// Visibility and row counts do not change.
void AnnotationWidget::resetValueTable()
{
    m_geometry->clearContents();
    for (int i = 0; i < m_intensity->rowCount(); ++i)
        setValue(m_intensity, i, QString());
}

// Writes the single value row, which serves the length mode as well as the angle mode.
void AnnotationWidget::setAngleValue(const QString &value)
{
    setValue(m_geometry, 0, value);
}

void AnnotationWidget::setLengthValue(const QString &first, const QString &second)
{
    setValue(m_geometry, 0, first);
    setValue(m_geometry, 1, second);
}

void AnnotationWidget::setLengthValues(const QStringList &values)
{
    // Resized before the items are set, or rows past the old end would be lost. Three values still
    // give 5 rows and seven give 7; the other modes do not change the count, so it lasts until the
    // next call here.
    m_geometry->setRowCount(std::max(int(values.size()), 5));
    for (int i = 0; i < values.size(); ++i) {
        m_geometry->setItem(i, 0, new QTableWidgetItem(tr("Length ") + QString::number(i + 1)));
        setValue(m_geometry, i, values[i]);
    }
}

void AnnotationWidget::setCircleValues(const QPointF &center, const QString &first,
                                       const QString &second, const QString &third,
                                       const QString &fourth)
{
    // The centre follows the decimals of the settings manager and is written as passed in, without
    // scale or unit: 12.5 and 8 with two decimals become (12.50,8.00).
    const int decimals = std::clamp(ORVIK::GLOBAL::SettingsManager::instance()->decimal_digits, 0, 17);
    setValue(m_geometry, 0,
             QStringLiteral("(") + QString::number(center.x(), 'f', decimals) + QStringLiteral(",")
                 + QString::number(center.y(), 'f', decimals) + QStringLiteral(")"));
    setValue(m_geometry, 1, first);
    setValue(m_geometry, 2, second);
    setValue(m_geometry, 3, third);
    setValue(m_geometry, 4, fourth);
}

// Same row order as the labels of showRectangleTable; the fifth row stays blank.
void AnnotationWidget::setRectangleValues(const QString &width, const QString &height,
                                          const QString &perimeter, const QString &area)
{
    setValue(m_geometry, 0, width);
    setValue(m_geometry, 1, height);
    setValue(m_geometry, 2, perimeter);
    setValue(m_geometry, 3, area);
}

// Can be called in any mode, but the texts are seen only while the rectangle mode shows this
// table.
void AnnotationWidget::setRegionValues(const QString &average, const QString &minimum,
                                       const QString &maximum, const QString &deviation)
{
    setValue(m_intensity, 0, average);
    setValue(m_intensity, 1, minimum);
    setValue(m_intensity, 2, maximum);
    setValue(m_intensity, 3, deviation);
}
