#pragma once

#include <QWidget>

class QCheckBox;

// The "Black Balance" page of the camera control dock: "ABB" switches the
// open camera's automatic black balance. The box keeps its state across live
// view starts; the camera is told only when the user clicks it.
class BlackBalance : public QWidget
{
    Q_OBJECT

public:
    explicit BlackBalance(QWidget *parent = nullptr);
    ~BlackBalance() override;

    // Unchecks "ABB" (checkable again); no camera call.
    void ResetDefault();
    bool isAutoBlackBalanceChecked() const;

public slots:
    void OnAutoBlackBalance(bool checked);

private:
    QCheckBox *m_autoBox = nullptr;
};
