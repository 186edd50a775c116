#pragma once

#include "component/qipdockwidget.h"

// The floating window that holds a viewer torn off the viewer tabs. A double
// click on its title bar is reported, so the viewer can go back to the tabs.
class CWidget : public QIPDockWidget
{
    Q_OBJECT

public:
    explicit CWidget(QWidget *parent = nullptr);
    ~CWidget() override;

signals:
    void sig_doubleClickedTitleBar();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
