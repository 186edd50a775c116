#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;

namespace ORVIK {
namespace PLUGIN {

// A small busy dialog shown while a static computation runs. While locked it
// ignores Escape and its close button, so one run stays one modal run.
class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget *parent = nullptr);
    ~ProgressDialog() override;

    void SetText(const QString &text);
    void SetLocked(bool locked) { m_locked = locked; }
    bool IsLocked() const { return m_locked; }
    QLabel *label() const { return m_label; }
    QProgressBar *progressBar() const { return m_bar; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
    QTimer *m_raise = nullptr;
    bool m_locked = false;
};

} // namespace PLUGIN
} // namespace ORVIK
