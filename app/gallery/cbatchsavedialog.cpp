/*
 * Builds the batch save form and turns its fields into a file path. The constructor connects the
 * input fields to updateSample(), which calls makeFileName() without advancing, so the sample line
 * previews the path they give. The running number is kept in g_sequence, outside the dialog; the
 * spin box, sequenceStart() and an advancing makeFileName() write it. To number a batch from the
 * spin box value, call sequenceStart() first and then makeFileName() with advance for each file.
 */
#include "cbatchsavedialog.h"

#include "component/dialogseam.h"
#include "stillfilename.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdint>

namespace {

std::int32_t g_sequence = 0;

// Serves both as a list entry and as the marker makeFileName() compares with. It is not a
// date-time pattern, unlike the other name formats, which go to QDateTime::toString() as they
// stand.
const QString kSequenceFormat = QStringLiteral("nnnn(sequence)");

// Label and field columns share the width 2 to 8, so both group boxes line up alike.
QGridLayout *fieldGrid(QGroupBox *box)
{
    auto *grid = new QGridLayout(box);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 8);
    return grid;
}

} // namespace

CBatchSaveDialog::CBatchSaveDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Batch Save"));
    setStyleSheet(QStringLiteral("font: 10pt \"微软雅黑\";"));
    setWindowFlags(Qt::WindowCloseButtonHint);
    const QString groupFont = QStringLiteral("font: 12pt \"微软雅黑\";");

    auto *directory = new QGroupBox(tr("Directory:"), this);
    directory->setStyleSheet(groupFont);
    QGridLayout *dirGrid = fieldGrid(directory);
    m_base = new QLineEdit(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
            + QStringLiteral("/KxImage"),
        directory);
    m_base->setObjectName(QStringLiteral("base"));
    auto *browse = new QToolButton(directory);
    browse->setText(QStringLiteral("..."));
    auto *baseRow = new QHBoxLayout;
    baseRow->addWidget(m_base, 9);
    baseRow->addWidget(browse, 1);
    dirGrid->addWidget(new QLabel(tr("Base:"), directory), 0, 0);
    dirGrid->addLayout(baseRow, 0, 1);
    m_subFormat = new QComboBox(directory);
    m_subFormat->setObjectName(QStringLiteral("subFormat"));
    // The "None" entry must stay at index 0: makeFileName() tests the index because this text is
    // translated. The other entries are date patterns, and the one with slashes gives three nested
    // folders, such as 2024/03/05.
    m_subFormat->addItems({tr("None"), QStringLiteral("yyyyMMdd"), QStringLiteral("yyyy/MM/dd")});
    dirGrid->addWidget(new QLabel(tr("Sub:"), directory), 1, 0);
    dirGrid->addWidget(m_subFormat, 1, 1);

    auto *file = new QGroupBox(tr("File:"), this);
    file->setStyleSheet(groupFont);
    QGridLayout *fileGrid = fieldGrid(file);
    m_nameFormat = new QComboBox(file);
    m_nameFormat->setObjectName(QStringLiteral("nameFormat"));
    m_nameFormat->addItems({QStringLiteral("yyMMddHHmmss"), QStringLiteral("yyyyMMddHHmmss"),
                            QStringLiteral("yy-MM-dd-HH-mm-ss"),
                            QStringLiteral("yyyy-MM-dd-HH-mm-ss"),
                            QStringLiteral("yyyyMMddHHmmsszzz"),
                            QStringLiteral("yyyy-MM-dd-HH-mm-ss-zzz"), kSequenceFormat});
    m_prefix = new QLineEdit(file);
    m_prefix->setObjectName(QStringLiteral("prefix"));
    m_fileType = new QComboBox(file);
    m_fileType->setObjectName(QStringLiteral("fileType"));
    m_fileType->addItems({QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("bmp"),
                          QStringLiteral("tif")});
    m_sequence = new QSpinBox(file);
    m_sequence->setObjectName(QStringLiteral("sequence"));
    fileGrid->addWidget(new QLabel(tr("Name Format:"), file), 0, 0);
    fileGrid->addWidget(m_nameFormat, 0, 1);
    fileGrid->addWidget(new QLabel(tr("File Prefix:"), file), 1, 0);
    fileGrid->addWidget(m_prefix, 1, 1);
    fileGrid->addWidget(new QLabel(tr("File Type:"), file), 2, 0);
    fileGrid->addWidget(m_fileType, 2, 1);
    fileGrid->addWidget(new QLabel(tr("The sequence begins with:"), file), 3, 0);
    fileGrid->addWidget(m_sequence, 3, 1);

    m_sample = new QLineEdit(this);
    m_sample->setObjectName(QStringLiteral("sample"));
    auto *sampleRow = new QHBoxLayout;
    sampleRow->addWidget(new QLabel(tr("Sample:"), this));
    sampleRow->addWidget(m_sample);

    auto *left = new QVBoxLayout;
    left->addWidget(directory);
    left->addWidget(file);
    left->addLayout(sampleRow);
    auto *ok = new QPushButton(tr("OK"), this);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    auto *right = new QVBoxLayout;
    right->addWidget(ok);
    right->addWidget(cancel);
    right->addStretch(8);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right);

    updateSample();
    resize(480, 160);

    // Connected only after all fields exist and are filled: adding items to an empty combo box
    // changes its index, and updateSample() reads the fields through their pointers.
    connect(m_base, &QLineEdit::textChanged, this, &CBatchSaveDialog::updateSample);
    connect(m_prefix, &QLineEdit::textChanged, this, &CBatchSaveDialog::updateSample);
    for (QComboBox *box : {m_subFormat, m_nameFormat, m_fileType})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &CBatchSaveDialog::updateSample);
    // The counter is set before the sample is refreshed, since makeFileName() reads g_sequence and
    // not the spin box.
    connect(m_sequence, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        g_sequence = value;
        updateSample();
    });
    connect(browse, &QToolButton::clicked, this, &CBatchSaveDialog::chooseBaseFolder);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CBatchSaveDialog::~CBatchSaveDialog() = default;

namespace {

// The QPointer turns null by itself when the dialog is deleted, so neither instance() nor the exit
// routine can meet a dangling pointer.
QPointer<CBatchSaveDialog> &sharedDialog()
{
    static QPointer<CBatchSaveDialog> dialog;
    return dialog;
}

// Runs as a Qt post routine while the application object is being destroyed, since a widget must
// not outlive it. Deleting a null pointer does nothing.
void releaseSharedDialog()
{
    delete sharedDialog().data();
}

} // namespace

CBatchSaveDialog *CBatchSaveDialog::instance()
{
    QPointer<CBatchSaveDialog> &dialog = sharedDialog();
    // Widgets need a QApplication; without one, or with only a QCoreApplication, the result is
    // null and callers must expect that.
    if (!dialog && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        dialog = new CBatchSaveDialog;
        qAddPostRoutine(releaseSharedDialog);
    }
    return dialog.data();
}

int CBatchSaveDialog::sequenceCounter()
{
    return g_sequence;
}

// Example: base "/d", sub-folder yyyyMMdd, prefix "a_", the sequence format with the counter at 7
// and type png give "/d/20240305/a_7.png" for 5 March 2024. With advance the next call uses 8.
QString CBatchSaveDialog::makeFileName(QDateTime dateTime, bool advance)
{
    QString name = m_base->text() + QLatin1Char('/');
    if (m_subFormat->currentIndex() != 0)
        name += dateTime.toString(m_subFormat->currentText()) + QLatin1Char('/');
    name += ORVIK::UI::StillFileName::safePrefix(m_prefix->text());
    if (m_nameFormat->currentText() == kSequenceFormat) {
        // The number is written without leading zeros. Advancing leaves the spin box as it is, so
        // the start value stays available to sequenceStart().
        name += QString::number(g_sequence) + QLatin1Char('.');
        if (advance)
            ++g_sequence;
    } else {
        name += dateTime.toString(m_nameFormat->currentText()) + QLatin1Char('.');
    }
    return name + m_fileType->currentText();
}

// Needed before each batch that should start afresh: with 5 in the spin box, three advancing names
// use 5, 6 and 7 and leave the counter at 8; this call puts it back to 5.
int CBatchSaveDialog::sequenceStart()
{
    g_sequence = m_sequence->value();
    return g_sequence;
}

void CBatchSaveDialog::updateSample()
{
    m_sample->setText(makeFileName(QDateTime::currentDateTime(), false));
}

void CBatchSaveDialog::chooseBaseFolder()
{
    const QString folder = ORVIK::UI::DialogSeam::getExistingDirectory(
        this, tr("Select Data File Save Path"), QString(), QFileDialog::ShowDirsOnly);
    // An empty result means that no folder was chosen, and the old base stays. Setting the text
    // refreshes the sample through textChanged.
    if (!folder.isEmpty())
        m_base->setText(folder);
}
