/*
 * Declares the page for stitching image files, which keeps the list, the view and the one result
 * image together. Its members belong to the GUI thread; during a run the pool thread uses
 * m_algorithm and writes the image behind m_result, and m_running marks that time.
 */
#pragma once

#include "orvikalgorithm.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QSplitter;

namespace ORVIK {
namespace PLUGIN {

class EDFGraphicsView;
class ProgressDialog;

// Stitching of image files: a list with thumbnails, a view and the buttons to
// stitch the checked files, show the result again and save it.
class StaticImageStitchDlg : public QWidget
{
    Q_OBJECT

public:
    // Item data role of the full path; the visible text is just the file name.
    static constexpr int kPathRole = Qt::UserRole + 1;

    explicit StaticImageStitchDlg(QWidget *parent = nullptr);
    ~StaticImageStitchDlg() override;

    QSize sizeHint() const override { return QSize(800, 500); }

    void AddImages(const QStringList &paths);
    QStringList CheckedPaths() const;
    QStringList AllPaths() const;
    // The library request; fills result on success (a pool thread).
    bool StitchImages(const QStringList &paths, QImage *result);

    // Test side.
    EDFGraphicsView *view() const { return m_view; }
    QListWidget *list() const { return m_list; }
    QCheckBox *selectAll() const { return m_selectAll; }
    ProgressDialog *progressDialog() const { return m_progress; }
    bool isRunning() const { return m_running; }
    const QImage *resultImage() const { return m_result.get(); }

signals:
    // img is a new heap copy to which the sender keeps no pointer.
    void AutoSaveEvent(QImage *img);
    // Carries 1 for success or 0 for failure from the pool thread to onProcessFinished.
    void processFinished(int code);

public slots:
    void onItemClicked(QListWidgetItem *item);
    void onSelectedAllChecked(int state);
    void on_btn_stitch_clicked();
    void on_btn_save_clicked();
    void on_btn_stitch_pressed() {}
    void on_btn_clean_clicked();
    void on_btn_add_clicked();
    void on_btn_remove_clicked();
    void onCustomContextMenuRequested(const QPoint &pos);
    void onCheckClicked();
    void onUncheckClicked();
    void onProcessFinished(int code);

private:
    void buildForm();
    void showResult();

    // Null before the first run and after a failed one.
    std::unique_ptr<QImage> m_result;
    std::unique_ptr<COrvikAlgorithmDllLite> m_algorithm;
    bool m_fitPending = true;
    // Set and cleared on the GUI thread, so it needs no lock.
    bool m_running = false;
    QMenu *m_menu = nullptr;
    // Created by on_btn_stitch_clicked and deleted by onProcessFinished; null between runs.
    ProgressDialog *m_progress = nullptr;
    QWidget *m_mainWindow = nullptr;

    QSplitter *m_splitter = nullptr;
    QListWidget *m_list = nullptr;
    QCheckBox *m_selectAll = nullptr;
    EDFGraphicsView *m_view = nullptr;
    QLabel *m_tips = nullptr;
};

} // namespace PLUGIN
} // namespace ORVIK
