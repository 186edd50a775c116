/*
 * Fills a form from a QFileInfo while the dialog is being constructed, passing each row through
 * addRow and preparing size and type with the two static helpers. Nothing keeps the QFileInfo, so
 * a later change to the file does not show. The widgets and layouts belong to Qt's parent tree and
 * are deleted with the dialog.
 */
#include "filepropertydialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ORVIK {
namespace PLATFORM {

FilePropertyDialog::FilePropertyDialog(const QFileInfo &file, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FilePropertyDialog"));
    setWindowTitle(tr("%1 Properties").arg(file.fileName()));
    auto *layout = new QVBoxLayout(this);
    // Must be set before the first addRow call, which uses it. It has no parent here because
    // addLayout takes ownership.
    m_form = new QFormLayout;
    layout->addLayout(m_form);
    addRow(tr("Name:"), file.fileName(), QStringLiteral("name_value"));
    addRow(tr("Folder:"), QDir::toNativeSeparators(file.absolutePath()),
           QStringLiteral("folder_value"));
    addRow(tr("Size:"), sizeText(file.size()), QStringLiteral("size_value"));
    addRow(tr("Type:"), typeText(file), QStringLiteral("type_value"));
    addRow(tr("Modified:"),
           file.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
           QStringLiteral("modified_value"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so clicking it emits rejected and not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void FilePropertyDialog::addRow(const QString &caption, const QString &value,
                                const QString &objectName)
{
    auto *captionLabel = new QLabel(caption, this);
    auto *label = new QLabel(value, this);
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_form->addRow(captionLabel, label);
}

QString FilePropertyDialog::sizeText(qint64 bytes)
{
    const QString exact = tr("%1 bytes").arg(bytes);
    if (bytes < 1024)
        return exact;
    static const char *const kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // 5242880 bytes start as 5120.00 KB and become "5.00 MB (5242880 bytes)" after one step. The
    // limit of 3 keeps unit inside kUnits, so larger sizes stay in TB.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', 2) + QLatin1Char(' ') + QLatin1String(kUnits[unit])
           + QStringLiteral(" (") + exact + QLatin1Char(')');
}

QString FilePropertyDialog::typeText(const QFileInfo &file)
{
    // suffix() takes what follows the last dot, so "a.tar.gz" gives "GZ File".
    const QString suffix = file.suffix();
    return suffix.isEmpty() ? tr("File") : suffix.toUpper() + tr(" File");
}

} // namespace PLATFORM
} // namespace ORVIK
