#pragma once

#include <QTabWidget>

class CTabBar;

// The viewer tab widget. Accepts dropped image files (opened in order) and
// tool buttons dragged from the custom tool bar (MIME type "toolbtn_id", the
// button's position number as a QDataStream qint32), which are to be removed.
// Button drags count only when this program started them.
class CTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit CTabWidget(QWidget *parent = nullptr);
    ~CTabWidget() override;

    CTabBar *cTabBar() const { return tab_bar; }

    // True when name ends in bmp, png, jpg, tif, ico, jpeg or tiff, in any case.
    static bool isImageName(const QString &name);

signals:
    // Local file paths of the dropped URLs, in order; never empty.
    void openFiles(QStringList paths);
    // actId: the position number of the dropped button's command.
    void deleteAction(int actId);

protected:
    // Accepts a drag without URLs (a tool button) or whose first URL names an
    // image file; only the first URL is looked at.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    CTabBar *tab_bar; // owned by the widget as its tab bar
};
