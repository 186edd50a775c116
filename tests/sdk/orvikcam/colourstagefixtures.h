#pragma once

// Helpers of the colour-stage tests: the numpy model (colourstage_model.py)
// run over a batch of jobs in a temporary folder, and raw array files.

#include "fixtures.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ColourStageTest {

class ModelRun
{
public:
    explicit ModelRun(const QString &modules = QStringLiteral("numpy"))
        : m_python(TvTest::pythonWith(modules))
    {
    }
    bool available() const { return !m_python.isEmpty() && m_dir.isValid(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // One job: the command and its arguments.
    void add(const QStringList &job) { m_jobs += job.join(QLatin1Char('\t')).toUtf8() + '\n'; }
    // Runs every job added; the error text on failure, else empty.
    QString run()
    {
        QProcess py;
        py.start(m_python, {QStringLiteral(COLOURSTAGE_MODEL)});
        if (!py.waitForStarted(30000))
            return QStringLiteral("python did not start");
        py.write(m_jobs);
        py.closeWriteChannel();
        if (!py.waitForFinished(300000))
            return QStringLiteral("python did not finish");
        m_jobs.clear();
        if (py.exitCode() != 0)
            return QString::fromUtf8(py.readAllStandardError());
        return {};
    }
    template <typename T>
    std::vector<T> read(const QString &name) const
    {
        QFile f(path(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray b = f.readAll();
        std::vector<T> out(std::size_t(b.size()) / sizeof(T));
        std::memcpy(out.data(), b.constData(), out.size() * sizeof(T));
        return out;
    }
    template <typename T>
    bool write(const QString &name, const std::vector<T> &data) const
    {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly)
               && f.write(reinterpret_cast<const char *>(data.data()), qint64(data.size() * sizeof(T)))
                      == qint64(data.size() * sizeof(T));
    }

private:
    QString m_python;
    QTemporaryDir m_dir;
    QByteArray m_jobs;
};

} // namespace ColourStageTest
