/*
 * Dialog that collects the report's fields, output file and template, then hands them to
 * WordReport or ExcelReport. The constructor builds the widgets in code and gives them the object
 * names by which slots are connected. The set methods and, at export, the input fields fill
 * m_content, from which on_pushButton_clicked passes a copy to the writer. The file path and the
 * template choice follow each other: picking a file selects the template with its suffix, and
 * changing the template rewrites the path's suffix.
 */
#include "report.h"

#include "reportlabels.h"

#include "excelreport.h"
#include "overridecursorguard.h"
#include "wordreport.h"

#include "component/dialogseam.h"
#include "component/exmessagebox.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using ORVIK::GLOBAL::ExMessageBox;
using ORVIK::UI::DialogSeam;

// A free function has no tr() of its own, so the "Report" context is named explicitly. The Excel
// writer uses it too.
void showReportWarning(QWidget *parent, const QString &text)
{
    ExMessageBox::warningEx(parent, QCoreApplication::translate("Report", "Warnning"), text);
}

Report::Report(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Form"));
    resize(335, 331);
    setStyleSheet(QStringLiteral("font: 10pt \"微软雅黑\";"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *layout = new QVBoxLayout(this);
    m_author = addRow(layout, "label_11", tr("Author"), "comboBox_Author", true);
    m_title = addRow(layout, "label_9", tr("Title"), "comboBox_Title", true);
    m_assistant = addRow(layout, "label_13", tr("Assistant"), "comboBox_Assistant", true);
    m_sample = addRow(layout, "label_10", tr("Sample"), "comboBox_Sample", true);
    m_type = addRow(layout, "label_14", tr("Type"), "comboBox_Type", true);
    m_comments = addRow(layout, "label_12", tr("Comments"), "comboBox_Comments", true);

    // Builds a row like addRow, but around a field made beforehand, since one is a line edit and
    // the other a combo box. Label and field area share the width 1 : 2, field and button 4 : 1.
    auto addButtonRow = [&](const char *labelName, const QString &label, QWidget *field,
                            const char *buttonName, const QString &buttonText) {
        auto *row = new QHBoxLayout;
        auto *text = new QLabel(label, this);
        text->setObjectName(QLatin1String(labelName));
        text->setMinimumSize(112, 0);
        auto *inner = new QHBoxLayout;
        auto *button = new QPushButton(buttonText, this);
        button->setObjectName(QLatin1String(buttonName));
        inner->addWidget(field, 4);
        inner->addWidget(button, 1);
        row->addWidget(text, 1);
        row->addLayout(inner, 2);
        layout->addLayout(row);
    };
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("comboBox_filepath"));
    m_path->setReadOnly(true);
    addButtonRow("label_15", tr("filepath"), m_path, "pushButton_2", tr("..."));
    m_template = new QComboBox(this);
    m_template->setObjectName(QStringLiteral("comboBox_modelname"));
    m_template->setEditable(false);
    m_template->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_template->addItem(tr("zavizo.docx"));
    m_template->addItem(tr("zavizo.xlsx"));
    m_template->setCurrentIndex(0);
    addButtonRow("label_16", tr("modelpath"), m_template, "pushButton", tr("report"));

    // addRow returns only the field, so the labels have to be found by object name.
    for (const char *name : {"label_13", "label_12"})
        findChild<QLabel *>(QLatin1String(name))->hide();
    m_assistant->hide();
    m_comments->hide();

    // Binds on_pushButton_clicked and on_pushButton_2_clicked to the buttons with those object
    // names, so it must run after they are created and named. Renaming a button or its slot breaks
    // the link without a compile error. onTemplateChanged does not follow the pattern and is
    // connected by hand, after the combo box is filled, so that filling it does not call the slot.
    QMetaObject::connectSlotsByName(this);
    connect(m_template, &QComboBox::currentTextChanged, this, &Report::onTemplateChanged);
}

Report::~Report() = default;

QLineEdit *Report::addRow(QVBoxLayout *layout, const char *labelName, const QString &label,
                          const char *fieldName, bool stretch)
{
    auto *row = new QHBoxLayout;
    auto *text = new QLabel(label, this);
    text->setObjectName(QLatin1String(labelName));
    text->setMinimumSize(112, 0);
    auto *field = new QLineEdit(this);
    field->setObjectName(QLatin1String(fieldName));
    // 1 : 2 as the file and template rows, so the fields line up.
    row->addWidget(text, stretch ? 1 : 0);
    row->addWidget(field, 2);
    layout->addLayout(row);
    return field;
}

void Report::setMeasureText(const QString &text)
{
    m_content.measureText = text;
}

void Report::setPicture(const QPixmap &picture)
{
    m_content.picture = picture;
}

void Report::setLanguage(int language)
{
    m_content.language = language;
}

void Report::setUnit(const QString &unit)
{
    m_content.unit = unit;
}

QString Report::templatePath() const
{
    // Read at each call, so a later setLanguage or template choice takes effect at the next
    // export.
    const QString folder = m_content.language == 0 ? QStringLiteral("/report/CH/") : QStringLiteral("/report/EN/");
    return QCoreApplication::applicationDirPath() + folder + m_template->currentText();
}

void Report::on_pushButton_2_clicked()
{
    const QString path = DialogSeam::getSaveFileName(this, tr("Save path"), QString(), tr("*.docx;; *.xlsx"));
    // An empty path means the file dialog was cancelled; the earlier path and template stay.
    if (path.isEmpty())
        return;
    m_path->setText(path);
    const QString suffix = QFileInfo(path).suffix();
    qDebug() << "file_suffix:" << suffix;
    // "D:/out/a.xlsx" looks for "zavizo.xlsx". An unlisted suffix gives -1 and keeps the template.
    // If the selection changes, onTemplateChanged runs at once and works on the path set above.
    const int index = m_template->findText(QStringLiteral("zavizo.") + suffix);
    if (index >= 0)
        m_template->setCurrentIndex(index);
}

void Report::onTemplateChanged(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    // The entry must split into exactly a name and a suffix. With "zavizo.xlsx" chosen,
    // "D:/out/a.docx" becomes "D:/out/a.xlsx"; with no path yet there is nothing to rewrite.
    if (parts.size() != 2 || m_path->text().isEmpty())
        return;
    const QFileInfo info(m_path->text());
    const QString stem = info.fileName().section(QLatin1Char('.'), 0, 0);
    m_path->setText(info.absolutePath() + QLatin1Char('/') + stem + QLatin1Char('.') + parts.at(1));
}

void Report::on_pushButton_clicked()
{
    if (m_path->text().isEmpty()) {
        showReportWarning(this, tr("Pleasr Select the storage path!"));
        return;
    }
    m_content.outputPath = m_path->text();
    m_content.author = m_author->text();
    m_content.title = m_title->text();
    m_content.sample = m_sample->text();
    m_content.type = m_type->text();
    m_content.comments = m_comments->text();
    m_content.date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));

    // Stays in force until the writer returns. The writer gets the guard by reference so it can
    // restore the cursor before showing a box of its own.
    OverrideCursorGuard cursor(Qt::WaitCursor);
    const QString path = templatePath();
    if (!QFileInfo(path).isFile()) {
        cursor.restore();
        showReportWarning(this, tr("Report template missing!"));
        return;
    }
    // The unit in the template's language.
    ReportContent content = m_content;
    // Changed only in the copy: the dialog stays open, and m_content must keep the caller's unit
    // for a later export in another language.
    content.unit = ReportLabels::unitName(m_content.unit, m_content.language);
    const QString name = m_template->currentText();
    if (name == QLatin1String("zavizo.docx"))
        WordReport::fill(this, path, content, cursor);
    else if (name == QLatin1String("zavizo.xlsx"))
        ExcelReport::fill(this, path, content, cursor);
}
