#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class MainWindow;
class Ui_MainWindow;

namespace ORVIK {
namespace GLOBAL {
class UIManager;
}
}

// A main window built in the test's application folder (the current folder)
// with an empty camera plug-in folder, and the singletons it made released
// again when the fixture goes. beforeInit runs on a fresh UIManager before
// the window assembles it (to add fake plug-ins or stage panels).
class MainWindowFixture
{
public:
    explicit MainWindowFixture(std::function<void(ORVIK::GLOBAL::UIManager &)> beforeInit = {});
    ~MainWindowFixture();
    MainWindowFixture(const MainWindowFixture &) = delete;
    MainWindowFixture &operator=(const MainWindowFixture &) = delete;

    MainWindow *window() const { return m_window; }
    Ui_MainWindow *form() const;
    ORVIK::GLOBAL::UIManager *manager() const;
    // Closes the window as the user does (closeEvent runs); the fixture then
    // only deletes it.
    void close();

private:
    MainWindow *m_window = nullptr;
};

// Debug and warning messages while the object lives.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    QStringList lines() const { return m_lines; }
    // Lines that start with prefix, in order.
    QStringList withPrefix(const QString &prefix) const;
    void append(const QString &line) { m_lines.append(line); }

private:
    QStringList m_lines;
};
