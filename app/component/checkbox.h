#pragma once

#include <QCheckBox>
#include <QString>

// A check box that carries the INI key of the panel it stands for (the
// settings dialog reads and writes "UIDisplay/" + key through it).
class CheckBox : public QCheckBox
{
    Q_OBJECT

public:
    explicit CheckBox(QWidget *parent = nullptr);
    ~CheckBox() override;

    QString iniKey() const { return m_iniKey; }
    void setIniKey(const QString &key) { m_iniKey = key; }

private:
    QString m_iniKey;
};
