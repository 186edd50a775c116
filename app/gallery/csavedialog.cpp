/*
 * Asks whether to save a changed file, with six buttons built from one table. A click stores the
 * button's code, emits its signal and accepts the dialog; exec() clears the code, runs the dialog
 * and returns the code. Since each button accepts, callers must go by exec() or answer(), not by
 * the dialog result.
 */
#include "csavedialog.h"

#include "component/dialogseam.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

CSaveDialog::CSaveDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CSaveDialog"));
    setStyleSheet(QStringLiteral("font: 12pt \"微软雅黑\";"));
    setWindowTitle(tr("Save Files"));
    setWindowFlags(Qt::WindowCloseButtonHint);

    struct Answer
    {
        QString text;
        void (CSaveDialog::*signal)();
    };
    // The order fixes the codes: index + 1 is the answer. "Yes To All" at index 3 lands in row 1,
    // column 0 and answers 4.
    const Answer answers[] = {
        {tr("Yes"), &CSaveDialog::Yes},           {tr("No"), &CSaveDialog::No},
        {tr("Cancel"), &CSaveDialog::Cancel},     {tr("Yes To All"), &CSaveDialog::yesAll},
        {tr("No To All"), &CSaveDialog::noAll},   {tr("Batch Save"), &CSaveDialog::batchSave},
    };
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    for (int i = 0; i < 6; ++i) {
        auto *button = new QPushButton(answers[i].text, this);
        grid->addWidget(button, i / 3, i % 3);
        const int code = i + 1;
        const auto signal = answers[i].signal;
        connect(button, &QPushButton::clicked, this, [this, code, signal] {
            // Stored before the signal goes out, so a directly connected slot already reads the
            // new value from answer().
            m_answer = code;
            emit(this->*signal)();
            accept();
        });
    }

    auto *text = new QLabel(tr("File has been modified, Whether to save?"), this);
    text->setAlignment(Qt::AlignCenter);
    auto *icon = new QLabel(this);
    const QIcon question = style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    icon->setPixmap(question.pixmap(question.actualSize(QSize(128, 128))));
    icon->setMargin(2);
    auto *top = new QHBoxLayout;
    top->addItem(new QSpacerItem(20, 2, QSizePolicy::Expanding, QSizePolicy::Minimum));
    top->addWidget(icon, 1);
    top->addWidget(text, 20);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(2);
    layout->addLayout(grid);
}

int CSaveDialog::exec()
{
    // Clears the answer of an earlier run, so closing without a button returns 0. After "No To
    // All" the dialog result is 1, but the stored 5 is kept.
    m_answer = 0;
    const int result = ORVIK::UI::DialogSeam::exec(this);
    // A button sets the answer; a script answers with the dialog result.
    if (m_answer == 0 && result > 0 && result <= 6)
        m_answer = result;
    return m_answer;
}
