#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

// One foldable page of a ToolBox: a full-width title button with an arrow at
// its right end and the content widget below it. The folded state is kept in
// "./customconfig.ini", group "camera_basic", under the page's key (true
// unfolded); every fold and unfold writes it. Writes run in order on one
// background writer, so the last fold wins; a page's destructor waits for the
// writes still pending. The theme is "ganeral/windows_style" of the
// application's settings store (0 day, otherwise night). GUI thread only.
class ToolPage : public QWidget
{
    Q_OBJECT

public:
    explicit ToolPage(QWidget *parent = nullptr);
    ~ToolPage() override;

    // False when the key is absent.
    static bool ReadIni(const QString &key);
    // Queues the write of "camera_basic/<key>" = value; does not wait.
    static void WriteIni(const QString &key, bool value);
    // Waits until every queued write has reached the file.
    static void waitForWrites();

    // Content style sheet of the night theme for a non-zero style, of the
    // day theme otherwise. The arrow follows the stored theme at the next
    // fold or unfold.
    void SetWindowsStyle(int style);

    QWidget *contentWidget() const { return m_content; }
    QString key() const { return m_key; }
    bool isExpanded() const { return m_unfolded; }
    // The image file the fold indicator shows.
    QString indicatorImage() const { return m_indicatorImage; }

    static QString contentStyleSheet(int style);
    static QString arrowImage(int style, bool unfolded);

public slots:
    // Takes widget as the content (the page owns it), then folds or unfolds
    // as stored under data, the page's key, and writes that state back.
    void addWidget(const QString &title, QWidget *widget, const QString &data);
    void expand();
    void collapse();
    void onPushButtonFoldClicked();
    void setIcon(const QIcon &icon);

private:
    void showArrow(bool unfolded);

    bool m_unfolded = false;
    QLabel *m_indicator;
    QWidget *m_content = nullptr;
    QString m_key;
    QPushButton *m_fold;
    QWidget *m_contentArea;
    QVBoxLayout *m_contentLayout;
    QString m_indicatorImage;
};
