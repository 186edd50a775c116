/*
 * Moves a package between a zip file and a map of part names to bytes, using libzip. load fills
 * the map in one go after the entries have been read and checked; toZip builds the archive in a
 * memory buffer and reads it back, and save puts those bytes into a file. Failures come back as
 * false or an empty array, with a short text in why when the caller passed one.
 */
#include "zippackage.h"

#include <QFile>
#include <QSaveFile>

#include <zip.h>

#include <memory>

namespace Office {

namespace {

// Lets each return in load free the archive; discarding is enough because nothing was changed.
struct ArchiveCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

void setWhy(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

} // namespace

bool ZipPackage::load(const QString &path, QString *why)
{
    // Emptied first, so a failed load leaves no parts from an earlier file.
    m_parts.clear();
    int error = 0;
    Archive archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!archive) {
        setWhy(why, QStringLiteral("not a zip file"));
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > kMaxEntries) {
        setWhy(why, QStringLiteral("too many entries"));
        return false;
    }
    QMap<QString, QByteArray> parts;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0
            || !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) {
            setWhy(why, QStringLiteral("unreadable entry"));
            return false;
        }
        const QString name = QString::fromUtf8(stat.name);
        if (name.endsWith(QLatin1Char('/')))
            continue;
        // This check comes before the allocation and keeps the size plus one within int.
        if (stat.size > zip_uint64_t(kMaxEntryBytes)) {
            setWhy(why, QStringLiteral("entry too large: %1").arg(name));
            return false;
        }
        zip_file_t *file = zip_fopen_index(archive.get(), zip_uint64_t(i), 0);
        if (!file) {
            setWhy(why, QStringLiteral("unreadable entry: %1").arg(name));
            return false;
        }
        // Read one byte past the declared size so a lying header is caught.
        QByteArray bytes(int(stat.size) + 1, Qt::Uninitialized);
        const zip_int64_t got = zip_fread(file, bytes.data(), zip_uint64_t(bytes.size()));
        zip_fclose(file);
        // A read error (-1), a short entry and one longer than declared all miss this equality:
        // with 10 declared, 11 bytes are asked for and exactly 10 must come.
        if (got != zip_int64_t(stat.size)) {
            setWhy(why, QStringLiteral("damaged entry: %1").arg(name));
            return false;
        }
        bytes.truncate(int(got));
        parts.insert(name, bytes);
    }
    m_parts = parts;
    return true;
}

QByteArray ZipPackage::toZip(QString *why) const
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        setWhy(why, QStringLiteral("out of memory"));
        return {};
    }
    // The archive takes over one reference and gives it up on closing; this second one keeps the
    // buffer readable afterwards.
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        setWhy(why, QStringLiteral("cannot create zip"));
        return {};
    }
    QStringList order = m_parts.keys();
    const QString types = QStringLiteral("[Content_Types].xml");
    if (order.removeOne(types))
        order.prepend(types);
    for (const QString &name : order) {
        const QByteArray &bytes = m_parts[name];
        // libzip reads the data at zip_close; the map outlives that call.
        zip_source_t *source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // A source that was not added still belongs to this function, an added one to the
            // archive.
            zip_source_free(source);
            zip_discard(archive);
            zip_source_free(buffer);
            setWhy(why, QStringLiteral("cannot add %1").arg(name));
            return {};
        }
    }
    if (zip_close(archive) != 0) {
        // A failed close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        zip_source_free(buffer);
        setWhy(why, QStringLiteral("cannot write zip"));
        return {};
    }
    QByteArray out;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
        out.resize(int(stat.size));
        const zip_int64_t got = zip_source_read(buffer, out.data(), zip_uint64_t(out.size()));
        zip_source_close(buffer);
        if (got != zip_int64_t(out.size()))
            out.clear();
    }
    zip_source_free(buffer);
    if (out.isEmpty())
        setWhy(why, QStringLiteral("cannot read zip back"));
    return out;
}

bool ZipPackage::save(const QString &path, QString *why) const
{
    const QByteArray bytes = toZip(why);
    if (bytes.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failure leaves
    // an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        setWhy(why, file.errorString());
        return false;
    }
    return true;
}

QString ZipPackage::unusedName(const QString &folder, const QString &prefix, const QString &suffix) const
{
    // Counts from 1 and takes the first gap: with 1 and 3 in use the result is 2. The name is not
    // reserved until setPart stores it.
    for (int n = 1;; ++n) {
        const QString name = folder + QLatin1Char('/') + prefix + QString::number(n) + suffix;
        if (!m_parts.contains(name))
            return name;
    }
}

} // namespace Office
