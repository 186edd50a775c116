#pragma once

#include "orvikalgorithm.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QSplitter;

namespace ORVIK {
namespace PLUGIN {

class EDFGraphicsView;
class ProgressDialog;

// The static extended-depth-of-field window: a list of image files, a view
// and the buttons to fuse the checked files, show the result and save it.
class StaticFuseWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPathRole = Qt::UserRole + 1;

    explicit StaticFuseWidget(QWidget *parent = nullptr);
    ~StaticFuseWidget() override;

    QSize sizeHint() const override;

    // The worker of a run (a pool thread).
    static void RunFusion(StaticFuseWidget *widget, QStringList paths);

    // Creation time of a file (birth time, else last change); tests replace it.
    using CreationTime = std::function<QDateTime(const QString &path)>;
    static void setCreationTimeSource(CreationTime source);

    // Test side.
    EDFGraphicsView *view() const { return m_view; }
    QListWidget *list() const { return m_list; }
    ProgressDialog *progressDialog() const { return m_progress; }
    bool isRunning() const { return m_running; }
    QSize imageSize() const { return m_imageSize; }
    QStringList paths() const { return m_paths; }

signals:
    void AutoSaveEvent(QImage *img);
    void processFinished(int code);

public slots:
    void on_add_clicked();
    void on_remove_btn_clicked();
    void onSelectedAllChecked(int checkState);
    void onItemClicked(QListWidgetItem *item);
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void onCustomContextMenuRequested(const QPoint &pos);
    void onCheckClicked();
    void onUncheckClicked();
    void on_btn_clean_clicked();
    void on_pushButton_3_clicked();
    void onProcessFinished(int code);
    void on_checkBoxFluoEDF_clicked(bool checked);

private:
    void buildForm();
    void setChecked(const QList<QListWidgetItem *> &items, Qt::CheckState state);
    void showResult();

    QWidget *m_mainWindow = nullptr;
    QStringList m_paths;
    bool m_fused = false;
    QSize m_imageSize;
    bool m_fitPending = true;
    QMenu *m_menu = nullptr;
    QAction *m_removeAction = nullptr;
    QAction *m_checkAction = nullptr;
    QAction *m_uncheckAction = nullptr;
    QAction *m_addAction = nullptr;
    QImage m_result;
    std::vector<unsigned char> m_output; // the run's output buffer, until it reports
    ProgressDialog *m_progress = nullptr;
    bool m_fluorescence = false;
    bool m_running = false;
    std::unique_ptr<COrvikAlgorithmDllLite> m_algorithm;

    QSplitter *m_splitter = nullptr;
    QListWidget *m_list = nullptr;
    QCheckBox *m_selectAll = nullptr;
    QCheckBox *m_fluoBox = nullptr;
    EDFGraphicsView *m_view = nullptr;
    QPushButton *m_saveAs = nullptr;
    QPushButton *m_reset = nullptr;
};

} // namespace PLUGIN
} // namespace ORVIK
