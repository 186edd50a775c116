#pragma once

#include <QDialog>

class QFileInfo;
class QFormLayout;
class QLabel;

namespace ORVIK {
namespace PLATFORM {

// The properties of one file as the desktop shell shows them: name, folder,
// size, type and modification time, each as a caption and a value label
// (value object names "name_value", "folder_value", "size_value",
// "type_value", "modified_value"). Read once, when made.
class FilePropertyDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FilePropertyDialog(const QFileInfo &file, QWidget *parent = nullptr);

    // "12.06 KB (12345 bytes)"; below 1024 bytes only "512 bytes".
    static QString sizeText(qint64 bytes);
    // "PNG File" from the suffix, "File" without one.
    static QString typeText(const QFileInfo &file);

private:
    void addRow(const QString &caption, const QString &value, const QString &objectName);

    QFormLayout *m_form = nullptr;
};

} // namespace PLATFORM
} // namespace ORVIK
