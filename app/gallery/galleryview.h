#pragma once

#include <QString>
#include <QWidget>

class GalleyScene;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ORVIK {
namespace UI {

class PictureView;

// The gallery panel: a tree of the gallery folders (root = the gallery path,
// its text the path itself; one level below it) beside the thumbnail view.
// The selected folder is the gallery sub path, where captures go. Folder
// names typed by the user never leave their parent folder. GUI thread only.
class GalleryView : public QWidget
{
    Q_OBJECT

public:
    explicit GalleryView(QWidget *parent = nullptr);
    ~GalleryView() override;

    // Shows the pictures of folder in the scene.
    void showFolder(const QString &folder);
    QString shownFolder() const;
    GalleyScene *scene() const { return m_scene; }
    QTreeWidget *tree() const { return m_tree; }

    // Rebuilds the tree from the current gallery path; the scene and the
    // gallery sub path stay as they are.
    void buildFolderTree();
    // Scene background: grey 100 for a night style (non-zero), else white.
    void SetWindowStyle(int style);

    // The folder of a tree item: the texts from the root down, joined by "/".
    static QString folderPath(const QTreeWidgetItem *item);
    // The same below the root (empty for the root).
    static QString relativePath(const QTreeWidgetItem *item);

public slots:
    void onShowTree(bool set);
    void onAddNewFolder();
    void onFolderClick(QTreeWidgetItem *item, int idx);
    void onRenameFolder();
    void onRemoveFolder();
    void onPaste();
    void onTreeSelectChange();
    void onTreeMenuPopup(const QPoint &pos);
    void onDefault();

private:
    void setupForm();
    void ListFolder(QString path, QTreeWidgetItem *parent);
    // Removes path and what it holds; a link is removed as a link. Entries
    // that could not be removed are appended to failed.
    bool DeleteFolder(const QString &path, QStringList *failed = nullptr);
    int message(const QString &title, const QString &text, int icon);

    QSplitter *m_splitter = nullptr;
    QTreeWidget *m_tree = nullptr;
    QWidget *m_buttons = nullptr;
    QToolButton *m_hideButton = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_renameButton = nullptr;
    QToolButton *m_removeButton = nullptr;
    QToolButton *m_defaultButton = nullptr;
    PictureView *m_view = nullptr;
    GalleyScene *m_scene = nullptr;
};

} // namespace UI
} // namespace ORVIK
