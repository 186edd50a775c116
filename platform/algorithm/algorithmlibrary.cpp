#include "algorithmlibrary.h"

#include "orvikalgorithm.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QtGlobal>

#include <map>

namespace ORVIK {
namespace GENERAL {

namespace {

constexpr char kLibraryFile[] = "libOrvikAlgorithmDllLite.so";
constexpr char kEntryName[] = "OrvikLiteExport";

using ExportFunction = int (*)(void **);

// What is known about the library at one absolute path.
struct LibraryState
{
    // Loaded with its entry. Never unloaded: objects it made live in it.
    QLibrary *library = nullptr;
    ExportFunction entry = nullptr;
    bool madeObjects = false;
    // Missing, not loadable or without the entry; not tried again.
    bool unusable = false;
};

struct Loader
{
    QMutex mutex;
    QString folder; // empty: the application folder
    std::map<QString, LibraryState> libraries;
};

// Never destroyed: the libraries it holds stay loaded until the process ends.
Loader &loader()
{
    static Loader *const instance = new Loader;
    return *instance;
}

QString libraryPath(const Loader &l)
{
    const QString folder = l.folder.isEmpty() ? QCoreApplication::applicationDirPath() : l.folder;
    return QDir(QFileInfo(folder).absoluteFilePath()).filePath(QString::fromLatin1(kLibraryFile));
}

// The library for the current folder with its entry, loaded on first use;
// null when it cannot be had. Called with the loader's mutex held.
LibraryState *usableLibrary(Loader &l)
{
    const QString path = libraryPath(l);
    LibraryState &state = l.libraries[path];
    if (state.entry)
        return &state;
    if (state.unusable)
        return nullptr;

    if (!QFileInfo(path).isFile()) {
        qWarning().noquote() << "algorithm library not found:" << path;
        state.unusable = true;
        return nullptr;
    }
    auto *library = new QLibrary(path);
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        qWarning().noquote() << "algorithm library not loaded:" << library->errorString();
        delete library;
        state.unusable = true;
        return nullptr;
    }
    const auto entry = reinterpret_cast<ExportFunction>(library->resolve(kEntryName));
    if (!entry) {
        qWarning("load address fail");
        library->unload();
        delete library;
        state.unusable = true;
        return nullptr;
    }
    state.library = library;
    state.entry = entry;
    return &state;
}

// Releases a library that has made no object yet, so the next call loads it
// again; one that has made objects stays loaded.
void releaseUnused(LibraryState &state)
{
    if (state.madeObjects || !state.library)
        return;
    state.library->unload();
    delete state.library;
    state = LibraryState();
}

} // namespace

void AlgorithmLibrary::setFolder(const QString &folder)
{
    Loader &l = loader();
    QMutexLocker lock(&l.mutex);
    l.folder = folder;
}

bool AlgorithmLibrary::isAvailable()
{
    Loader &l = loader();
    QMutexLocker lock(&l.mutex);
    return usableLibrary(l) != nullptr;
}

std::unique_ptr<COrvikAlgorithmDllLite> AlgorithmLibrary::create()
{
    Loader &l = loader();
    QMutexLocker lock(&l.mutex);
    LibraryState *state = usableLibrary(l);
    if (!state)
        return nullptr;

    void *object = nullptr;
    const int result = state->entry(&object);
    if (result != 0 || !object) {
        qWarning("get dll address fail");
        releaseUnused(*state);
        return nullptr;
    }
    state->madeObjects = true;
    return std::unique_ptr<COrvikAlgorithmDllLite>(static_cast<COrvikAlgorithmDllLite *>(object));
}

} // namespace GENERAL
} // namespace ORVIK
