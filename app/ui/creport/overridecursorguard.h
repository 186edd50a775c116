#pragma once

#include <QApplication>

// Sets the application's override cursor and restores it once: at restore()
// or, at the latest, when the guard goes out of scope.
class OverrideCursorGuard
{
public:
    explicit OverrideCursorGuard(Qt::CursorShape shape) { QApplication::setOverrideCursor(QCursor(shape)); }
    ~OverrideCursorGuard() { restore(); }
    OverrideCursorGuard(const OverrideCursorGuard &) = delete;
    OverrideCursorGuard &operator=(const OverrideCursorGuard &) = delete;

    void restore()
    {
        if (m_isSet)
            QApplication::restoreOverrideCursor();
        m_isSet = false;
    }
    bool isSet() const { return m_isSet; }

private:
    bool m_isSet = true;
};
