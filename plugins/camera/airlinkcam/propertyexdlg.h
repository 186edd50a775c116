#pragma once

// The microscope's nosepiece set-up: which objective sits in which hole.
// Reads the nosepiece table from the microscope through the camera, lists
// its holes and the objectives of the host's objective list
// ("measure/objective_list_new"), and on "save" writes the chosen
// objective's magnification into the chosen hole, sends the table and reads
// it back. With login id 0 nothing is sent.

#include <QDialog>
#include <QJsonArray>

class QComboBox;

namespace ORVIK {
namespace PLUGIN {

class propertyexdlg : public QDialog
{
    Q_OBJECT

public:
    explicit propertyexdlg(QWidget *parent = nullptr);
    ~propertyexdlg() override;

    void setId(int id);
    // Appends the microscope's holes (none when it does not answer).
    void GetObjectiveHole(QJsonArray &table);
    // Sends the table; one that lacks a hole of 0 to 4 or holds a
    // magnification the table cannot carry is not sent (the user is told).
    void SetObjectiveHole(QJsonArray table);
    void setConfig(const QJsonArray &table);
    const QJsonArray &table() const { return m_table; }

public slots:
    void onChangeObjectiveType(int index);
    void onClickSetupObjective();

private:
    int m_id = 0;
    struct Form;
    Form *m_form;
    QJsonArray m_table;
};

} // namespace PLUGIN
} // namespace ORVIK
