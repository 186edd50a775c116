#pragma once

#include "reportcontent.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

// The report dialog: header fields, the output file and the template
// ("zavizo.docx" or "zavizo.xlsx" from <program folder>/report/CH/ for
// language 0, /report/EN/ otherwise). The caller sets the content, runs it
// modally and destroys it; it stays open after an export. GUI thread.
class Report : public QDialog
{
    Q_OBJECT

public:
    explicit Report(QWidget *parent = nullptr);
    ~Report() override;

    void setMeasureText(const QString &text);
    void setPicture(const QPixmap &picture);
    void setLanguage(int language);
    void setUnit(const QString &unit);

    // The template the next export reads.
    QString templatePath() const;

private slots:
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void onTemplateChanged(const QString &text);

private:
    QLineEdit *addRow(class QVBoxLayout *layout, const char *labelName, const QString &label,
                      const char *fieldName, bool stretch);

    ReportContent m_content;
    QLineEdit *m_author = nullptr;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_assistant = nullptr;
    QLineEdit *m_sample = nullptr;
    QLineEdit *m_type = nullptr;
    QLineEdit *m_comments = nullptr;
    QLineEdit *m_path = nullptr;
    QComboBox *m_template = nullptr;
};
