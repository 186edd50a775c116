// tv_zipparts OUT FOLDER...: every file under the folders, by its path
// relative to its folder, into the package OUT.

#include "zippackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdio>

// Gathers the files in a package first and writes it at the end, so an unreadable file stops the
// run with 1 before OUT is touched. When two folders hold the same relative path, the later one
// replaces the earlier.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: tv_zipparts OUT FOLDER...\n");
        return 2;
    }
    Office::ZipPackage package;
    for (int i = 2; i < args.size(); ++i) {
        const QDir folder(args.at(i));
        // Hidden files are included because a package's _rels/.rels has a name starting with a
        // dot.
        QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
                return 1;
            }
            package.setPart(folder.relativeFilePath(file.fileName()), file.readAll());
        }
    }
    QString why;
    if (!package.save(args.at(1), &why)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args.at(1)), qPrintable(why));
        return 1;
    }
    return 0;
}
