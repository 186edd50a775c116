#pragma once

#include <QDialog>

// "File has been modified, Whether to save?" for one tab of several being
// closed. exec returns the answer: 0 closed without a button, 1 Yes, 2 No,
// 3 Cancel, 4 Yes To All, 5 No To All, 6 Batch Save. Runs through the
// dialog seam (a script's dialog result is the answer). GUI thread only.
class CSaveDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CSaveDialog(QWidget *parent = nullptr);

    int exec() override;
    int answer() const { return m_answer; }

signals:
    void Yes();
    void No();
    void Cancel();
    void yesAll();
    void noAll();
    void batchSave();

private:
    int m_answer = 0;
};
