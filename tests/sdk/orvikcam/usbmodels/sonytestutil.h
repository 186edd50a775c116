#pragma once

#include <QStringList>

// The entries of want in the order they stand in all (others between them).
inline bool inOrder(const QStringList &all, const QStringList &want)
{
    int at = 0;
    for (const QString &w : want) {
        at = all.indexOf(w, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}
