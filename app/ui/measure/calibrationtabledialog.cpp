/*
 * Shows the calibration records as a table and writes the user's choice back to the settings and
 * the calibration store. loadTable reads the store into a fresh item model and keeps each record's
 * id in the first column; currentRowId reads it back, and the select and remove actions work from
 * that id. Selecting changes the current id in the settings, calls UIManager and redoes the row
 * marks in place. Removing rewrites the stored table and then loads everything again. The model is
 * null until a non-empty table has been loaded, so both actions ask currentRowId before touching
 * it.
 */
#include "calibrationtabledialog.h"

#include "calibrationmanager.h"
#include "settingsmanager.h"
#include "uimanager.h"

#include <QColor>
#include <QDebug>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace ORVIK {
namespace MEASURE {

using GLOBAL::CalibrationManager;
using GLOBAL::SettingsManager;
using GLOBAL::UIManager;

namespace {

// Role under which the name cell carries the record's id. It is not displayed, and currentRowId
// reads it from column 0 whichever column was clicked.
constexpr int kIdRole = Qt::UserRole + 1;

// A number stored as a JSON string counts as 0 too, since only the double type is accepted.
double numberOr0(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : 0.0;
}

QString fixed2(double value)
{
    // asprintf ignores the locale, so the decimal separator is a point on every system: 2.5 gives
    // 2.50.
    return QString::asprintf("%.2f", value);
}

// The record's display unit: 0, 1, 2, or -1 for anything else.
int recordUnit(const QJsonObject &record)
{
    const QJsonValue unit = record.value("unit");
    if (!unit.isDouble())
        return -1;
    const double u = unit.toDouble();
    // Compared as doubles before the cast, so a fractional unit such as 1.5 gives -1 and is not
    // cut down to 1.
    return (u == 0.0 || u == 1.0 || u == 2.0) ? int(u) : -1;
}

} // namespace

CalibrationTableDialog::CalibrationTableDialog(QWidget *parent)
    : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CalibrationTableDialog"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(755, 300);
    setWindowTitle(tr("Calibration Setting Dialog"));
    setStyleSheet(QString::fromUtf8("font: 12pt \"微软雅黑\";"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("widget_2"));
    auto *row = new QHBoxLayout(top);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    m_view = new QTableView(top);
    m_view->setObjectName(QStringLiteral("tableView"));
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    row->addWidget(m_view);
    auto *side = new QWidget(top);
    side->setObjectName(QStringLiteral("widget"));
    auto *column = new QVBoxLayout(side);
    column->setObjectName(QStringLiteral("verticalLayout"));
    m_select = new QPushButton(tr("Select"), side);
    m_select->setObjectName(QStringLiteral("select"));
    m_remove = new QPushButton(tr("Remove"), side);
    m_remove->setObjectName(QStringLiteral("remove"));
    column->addWidget(m_select);
    column->addWidget(m_remove);
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    row->addWidget(side);
    outer->addWidget(top);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    outer->addWidget(m_buttons);
    // Close has the reject role, so the box reports it as rejected; routed to accept, it ends the
    // dialog with the Accepted result.
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CalibrationTableDialog::accept);
    // Connects on_select_clicked and on_remove_clicked through the object names "select" and
    // "remove", so it has to come after both buttons are named. Renaming a button cuts its
    // connection.
    QMetaObject::connectSlotsByName(this);

    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    loadTable();
}

CalibrationTableDialog::~CalibrationTableDialog() = default;

QString CalibrationTableDialog::scaleText(const QJsonObject &record)
{
    // A scale_h of 2500 reads 0.25 with unit 0, 2.50 with unit 1, and 2500.00 with unit 2 or an
    // unknown unit, whose unit cell stays empty.
    const double scale = numberOr0(record.value("scale_h"));
    switch (recordUnit(record)) {
    case 0: return fixed2(scale / 1000.0 / 10.0);
    case 1: return fixed2(scale / 1000.0);
    default: return fixed2(scale);
    }
}

QString CalibrationTableDialog::unitText(const QJsonObject &record)
{
    switch (recordUnit(record)) {
    case 0: return tr("centimetre");
    case 1: return tr("millimeter");
    case 2: return tr("micron");
    default: return QString();
    }
}

void CalibrationTableDialog::markRow(int row, bool current, bool recolour)
{
    // Headers count from 1: row 2 reads >>3 when current and 3 otherwise.
    const QString header = current ? QStringLiteral(">>%1").arg(row + 1) : QString::number(row + 1);
    m_model->setHeaderData(row, Qt::Vertical, header);
    QStandardItem *name = m_model->item(row, 0);
    // Without recolour a row that is not current keeps its colours. A freshly built model has no
    // blue cell to undo, but after a new selection the previous one has to turn white again.
    if (!name || (!current && !recolour))
        return;
    name->setBackground(current ? QColor(0, 0, 255) : QColor(Qt::white));
    name->setForeground(current ? QColor(Qt::white) : QColor(Qt::black));
}

void CalibrationTableDialog::loadTable()
{
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const QJsonArray table = CalibrationManager::instance()->GetCalibrationTable();
    if (!table.isEmpty()) {
        QStandardItemModel *old = m_model;
        m_model = new QStandardItemModel(table.size(), 6, this);
        m_model->setHorizontalHeaderLabels({tr("Name"), tr("Objective"), tr("ZoomLens"),
                                            tr("X scale"), tr("Y scale"), tr("Unit")});
        m_view->setModel(m_model);
        // Deleted only after the view has moved to the new model; on the first load old is null.
        delete old;
        const QString currentId = SettingsManager::instance()->calibration_id;
        for (int i = 0; i < table.size(); ++i) {
            const QJsonObject record = table.at(i).toObject();
            const QString scale = scaleText(record);
            const QString texts[] = {record.value("name").toString(),
                                     fixed2(numberOr0(record.value("objective"))) + "X",
                                     fixed2(numberOr0(record.value("zoomLens"))) + "X",
                                     scale, scale, unitText(record)};
            for (int c = 0; c < 6; ++c) {
                auto *item = new QStandardItem(texts[c]);
                item->setEditable(false);
                m_model->setItem(i, c, item);
            }
            const QJsonValue id = record.value("id");
            m_model->item(i, 0)->setData(id.isString() ? id.toString() : QString(), kIdRole);
            // The id has to be a string: a record without one is not marked, even when the current
            // id is empty.
            markRow(i, id.isString() && id.toString() == currentId, false);
        }
    }
    // Hiding works on columns the view already has, so it follows setModel.
    m_view->setColumnHidden(2, !SettingsManager::instance()->enable_zoomLens);
}

QString CalibrationTableDialog::currentRowId() const
{
    if (!m_model || !m_view->selectionModel() || m_view->selectionModel()->selectedRows().isEmpty())
        return QString();
    const int row = m_view->currentIndex().row();
    if (row < 0)
        return QString();
    const QString id = m_model->index(row, 0).data(kIdRole).toString();
    // Null is reserved for "nothing selected". A selected record without an id gives an empty but
    // non-null string, so the callers still act on it.
    return id.isNull() ? QStringLiteral("") : id;
}

void CalibrationTableDialog::OnSelectCurrentItem()
{
    const QString id = currentRowId();
    if (id.isNull())
        return;
    const int current = m_view->currentIndex().row();
    // The id is stored before UpdateCalibration is called. The marks are then redone on the
    // existing model, which keeps the user's selection; a reload would drop it.
    SettingsManager::instance()->calibration_id = id;
    UIManager::instance()->UpdateCalibration();
    for (int row = 0; row < m_model->rowCount(); ++row)
        markRow(row, row == current, true);
}

void CalibrationTableDialog::OnRemoveCurrentItem()
{
    // Read first, because clearing the model below also drops the selection this depends on.
    const QString id = currentRowId();
    if (id.isNull())
        return;
    auto store = CalibrationManager::instance();
    QJsonArray table = store->GetCalibrationTable();
    // Cleared here because loadTable leaves the model alone when the table is empty; otherwise the
    // last removed row would stay on screen.
    m_model->clear();
    for (int i = 0; i < table.size(); ++i) {
        if (table.at(i).toObject().value("id").toString() != id)
            continue;
        table.removeAt(i);
        // The current id moves only once the file holds the removal.
        if (store->SetCalibrationTable(table)) {
            auto settings = SettingsManager::instance();
            // Removing the current record makes the first remaining one current: with A, B, C and
            // A removed, B takes over. Removing another record leaves the id alone.
            if (settings->calibration_id == id && !table.isEmpty()) {
                settings->calibration_id = table.at(0).toObject().value("id").toString();
                UIManager::instance()->UpdateCalibration();
            }
        }
        break;
    }
    qDebug() << "calibration_id:" << SettingsManager::instance()->calibration_id;
    // Reads the store again, so the rows come back even when the write failed.
    loadTable();
}

void CalibrationTableDialog::on_remove_clicked()
{
    OnRemoveCurrentItem();
}

void CalibrationTableDialog::on_select_clicked()
{
    OnSelectCurrentItem();
}

void CalibrationTableDialog::accept()
{
    QDialog::accept();
}

} // namespace MEASURE
} // namespace ORVIK
