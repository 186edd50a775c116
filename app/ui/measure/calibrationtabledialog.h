#pragma once

#include <QDialog>

class QDialogButtonBox;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace ORVIK {
namespace MEASURE {

// Lists the calibration records, marks the current one, and lets the user
// choose another current record or remove one. One modal run. GUI thread.
class CalibrationTableDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CalibrationTableDialog(QWidget *parent = nullptr);
    ~CalibrationTableDialog() override;

    void loadTable();
    QTableView *tableView() const { return m_view; }

    // The scale column's text and the unit text of a record.
    static QString scaleText(const QJsonObject &record);
    static QString unitText(const QJsonObject &record);

public slots:
    void accept() override;
    void OnSelectCurrentItem();
    void OnRemoveCurrentItem();
    void on_remove_clicked();
    void on_select_clicked();

private:
    // The id of the view's current row, or null without a selection.
    QString currentRowId() const;
    // Row header, and the blue name cell of the current row; recolour also
    // gives the other rows a white name cell.
    void markRow(int row, bool current, bool recolour);

    QTableView *m_view = nullptr;
    QPushButton *m_select = nullptr;
    QPushButton *m_remove = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QStandardItemModel *m_model = nullptr;
};

} // namespace MEASURE
} // namespace ORVIK
