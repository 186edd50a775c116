#include "mainwindow.h"

#include "programidentity.h"

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QString::fromLatin1(ORVIK::GLOBAL::kApplicationName));
    resize(1280, 800);
}

MainWindow::~MainWindow() = default;
