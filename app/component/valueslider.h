#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;
class QValidator;

namespace ORVIK {
namespace UI {

class FloatSlider;

// A whole-number field: a line edit and a drop-down button that opens a
// FloatSlider pop-up below the field. Every change, by the pop-up, the line
// edit or the program (setValue, setRange), ends in valueChanged with the
// value shown. The value stays inside [minimum, maximum]. GUI thread only.
class ValueSlider : public QWidget
{
    Q_OBJECT

public:
    explicit ValueSlider(QWidget *parent = nullptr);
    ~ValueSlider() override;

    // Also emits valueChanged with the current value (held inside the range)
    // and lets the line edit take only numbers of the range.
    void setRange(int min, int max, int step);
    void setValue(int v);

    int value() const { return m_value; }
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    int step() const { return m_step; }
    FloatSlider *popup() const { return m_popup; }
    QLineEdit *lineEdit() const { return m_edit; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void valueChanged(int value);
    void valueChangedext(int value);
    void EnableSetupValue(bool value);
    void valuebirghtChanged(int value);

public slots:
    // Places the pop-up's top-left corner at the field's bottom-left corner
    // and shows it (not modal).
    void onShowSlider();
    void onSlideChanged(int val);
    // Reads the line edit (no number reads 0), holds it inside the range.
    void onValueEdit();
    void onSlideChangedext(int val);
    void onValuebirghtChanged(int value);
    void onEnableSetupValue(bool val);

private:
    QLineEdit *m_edit;
    QToolButton *m_down;
    int m_min = 0;
    int m_max = 255;
    int m_step = 1;
    int m_value = 0;
    FloatSlider *m_popup; // child of the field
    QValidator *m_validator = nullptr; // child of the field, from setRange
};

} // namespace UI
} // namespace ORVIK
