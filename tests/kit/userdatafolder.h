#pragma once

#include <QString>

namespace TvTest {

// The program's per-user data folder when XDG_DATA_HOME is root + "/data"
// (as TempAppFolder and the program tests set it).
QString userDataFolderIn(const QString &root);

} // namespace TvTest
