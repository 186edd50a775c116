#pragma once

#include <QDialog>

class QCheckBox;
class QToolButton;

// The picture dialog of the first-run tour. Page 1 explains the tool bar,
// page 2 the left panel (with the "do not show again" box, ticked). Its
// labelled buttons stand along the card's lower edge, inside the card.
// Positions are global screen coordinates.
class helpDialog : public QDialog
{
    Q_OBJECT

public:
    explicit helpDialog(QWidget *parent = nullptr);
    ~helpDialog() override;

    // The third and fourth arguments are not used. A second_x below 0 or
    // beyond twice centre_x becomes centre_x.
    void hdialog_Init(int first_y, int second_x, int unusedGalleryY, int unusedLayerX,
                      int centre_y, int centre_x);

    int page() const { return m_page; }
    int secondX() const { return second_x; }
    QToolButton *nextButton() const { return toolBtn_next; }
    QToolButton *skipButton() const { return toolBtn_skip; }
    QCheckBox *checkBox() const { return m_checkBox; }

signals:
    void exitprog();
    void repaintui();

public slots:
    void on_toolBtn_next_clicked();
    void on_toolBtn_skip_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Sizes the buttons (and on page 2 the check box) to their texts and
    // puts them in a row inside the card's lower edge; widens the card when
    // the row needs more room.
    void placeControls();

    int first_y = 0;
    int second_x = 0;
    int centre_y = 0;
    int centre_x = 0;
    QToolButton *toolBtn_next = nullptr;
    QToolButton *toolBtn_skip = nullptr;
    QCheckBox *m_checkBox = nullptr;
    int m_page = 1;
};
