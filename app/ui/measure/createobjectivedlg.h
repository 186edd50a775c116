#pragma once

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace ORVIK {
namespace UI {

// Asks for one objective (name, magnification 0.1-999.99, turret hole 1-12)
// or, with the hole row hidden, one zoom lens. OK with an empty name warns
// and keeps the dialog open. GUI thread.
class CreateObjectiveDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CreateObjectiveDlg(QWidget *parent = nullptr);
    ~CreateObjectiveDlg() override;

    // As typed, not trimmed.
    QString name() const;
    double magnification() const;
    // A whole number 1 to 12.
    double holeIndex() const;
    // Shows (true) or hides the hole-index row.
    void setZoomBodyMode(bool showHoleIndex);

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
