#pragma once

#include <QDateTime>
#include <QDialog>

class QComboBox;
class QLineEdit;
class QSpinBox;

// The rule by which a batch of modified images is saved without asking for
// each name: base folder, optional dated sub-folder, optional prefix, a
// date-time pattern or a running number, and a file type. The running
// number is one counter for the whole program (0 at start); nothing is
// stored in the settings. GUI thread only.
class CBatchSaveDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CBatchSaveDialog(QWidget *parent = nullptr);
    ~CBatchSaveDialog() override;

    // The program's one dialog, made without a parent on first use and
    // destroyed with the application object.
    static CBatchSaveDialog *instance();

    // base + "/" + [dated sub-folder + "/"] + [prefix] + (date-time text or
    // counter) + "." + type. With advance and the sequence format the
    // counter goes up by one after use. A prefix holding a separator or ".."
    // is left out (logged). Nothing is checked on disk.
    QString makeFileName(QDateTime dateTime, bool advance);
    // Counter := the spin box value; returns it.
    int sequenceStart();

    static int sequenceCounter();

private:
    void updateSample();
    void chooseBaseFolder();

    QLineEdit *m_base = nullptr;
    QComboBox *m_subFormat = nullptr;
    QComboBox *m_nameFormat = nullptr;
    QLineEdit *m_prefix = nullptr;
    QComboBox *m_fileType = nullptr;
    QSpinBox *m_sequence = nullptr;
    QLineEdit *m_sample = nullptr;
};
