#pragma once

#include <QString>
#include <QWidget>

namespace ORVIK {
namespace UI {

// The gallery of the bottom dock. Until the gallery's own work lands it only
// remembers the folder it was asked to show.
class GalleryView : public QWidget
{
    Q_OBJECT

public:
    explicit GalleryView(QWidget *parent = nullptr);
    ~GalleryView() override;

    // Shows the pictures of folder.
    void showFolder(const QString &folder);
    QString shownFolder() const { return m_folder; }

private:
    QString m_folder;
};

} // namespace UI
} // namespace ORVIK
