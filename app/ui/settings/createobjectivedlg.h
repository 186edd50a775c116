#pragma once

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace ORVIK {
namespace UI {

// Entry of one objective or zoom lens: name, magnification (0.1-999.99 x)
// and, for objectives, the turret hole (1-12). Accepting refuses an empty
// name with a warning and stays open.
class CreateObjectiveDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CreateObjectiveDlg(QWidget *parent = nullptr);

    QString name() const;
    double magnification() const;
    // A whole value.
    double holeIndex() const;
    // false hides the hole index (zoom lenses).
    void setZoomBodyMode(bool showHole);

    // Test access to the fields.
    QLineEdit *nameEdit() const { return m_name; }
    QDoubleSpinBox *magnificationBox() const { return m_magnification; }
    QDoubleSpinBox *holeIndexBox() const { return m_holeIndex; }

public slots:
    void accept() override;

private:
    QLineEdit *m_name = nullptr;
    QDoubleSpinBox *m_magnification = nullptr;
    QLabel *m_holeLabel = nullptr;
    QDoubleSpinBox *m_holeIndex = nullptr;
};

} // namespace UI
} // namespace ORVIK
