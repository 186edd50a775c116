#pragma once

#include "layoutinfo.h"

#include <QWidget>

class helpDialog;

// The first-run tour's full-screen overlay: darkens everything but the area
// the current page explains and runs the picture dialog over it.
class helpwindow : public QWidget
{
    Q_OBJECT

public:
    explicit helpwindow(QWidget *parent = nullptr);
    ~helpwindow() override;

    // Places the dialog for info (main-window coordinates) and runs it
    // modally; returns when the tour ends.
    void ShowHelp(const ORVIK::GLOBAL::LayoutInfo &info);
    // Lays the overlay over window (its place and size) instead of the
    // whole screen.
    void coverWindow(const QWidget &window);
    // Places the dialog without running it (tests, ShowHelp).
    void prepareHelp(const ORVIK::GLOBAL::LayoutInfo &info);
    helpDialog *helpPage() const { return dialog; }

signals:
    void foo();

public slots:
    void Onexitprog();
    void Onrepaintui();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ORVIK::GLOBAL::LayoutInfo layout_info;
    helpDialog *dialog = nullptr;
};
