#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;
class ToolPage;

// A scrollable column of foldable pages (ToolPage), each keyed by a name
// under which its folded state is stored. GUI thread only.
class ToolBox : public QWidget
{
    Q_OBJECT

public:
    explicit ToolBox(QWidget *parent = nullptr);
    ~ToolBox() override;

    // A page that already holds widget is shown again and nothing else
    // changes. Otherwise a new page (child of the box) takes widget, is
    // inserted at index of the page column (negative or past the end:
    // appended) and is entered under key, replacing an earlier page of that
    // key in the map (that page stays in the column).
    void addWidget(int index, const QString &title, QWidget *widget, const QString &key);
    // Hides the first page, in key order, whose content is widget; the page
    // stays in the column and the map.
    void removeWidget(QWidget *widget);
    // Unfolds or folds the page of key; an unknown key does nothing.
    void expandPage(const QString &key, bool expand);
    void SetWindowsStyle(int style);

    ToolPage *page(const QString &key) const { return m_pages.value(key); }
    QMap<QString, ToolPage *> pages() const { return m_pages; }

private:
    QScrollArea *m_scroll;
    QMap<QString, ToolPage *> m_pages;
    QVBoxLayout *m_pageLayout;
};
