#pragma once

#include <memory>

class QString;
class COrvikAlgorithmDllLite;

namespace ORVIK {
namespace GENERAL {

// Finds libOrvikAlgorithmDllLite.so by absolute path in the application folder
// (or the folder set for tests), resolves OrvikLiteExport and hands out
// algorithm objects. A missing library or entry makes create() answer null, so
// only the features that need an algorithm are lost. Thread-safe.
class AlgorithmLibrary
{
public:
    // Folder that holds the library; empty restores the application folder.
    static void setFolder(const QString &folder);
    static bool isAvailable();
    // A new algorithm object owned by the caller, or null.
    static std::unique_ptr<COrvikAlgorithmDllLite> create();
};

} // namespace GENERAL
} // namespace ORVIK
