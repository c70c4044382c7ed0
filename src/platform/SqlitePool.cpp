#include "platform/SqlitePool.h"

#include <QScopeGuard>

#include <sqlite3.h>

namespace tolvo {

namespace {
// A file that cannot be written (read-only, or its log or shared-memory file read-only) opens
// and reads as usual, and even BEGIN IMMEDIATE succeeds: only the first change fails. One change
// that is rolled back finds out at once, whatever stops it. The header's user version is
// written back unchanged, so that no table or name of the file is touched.
VoidResult checkWritable(SqliteConnection &writer)
{
    TRY(writer.execute(QStringLiteral("BEGIN IMMEDIATE")));
    const auto rollBack = qScopeGuard([&writer] { writer.execute(QStringLiteral("ROLLBACK")); });
    TRY_ASSIGN(const QList<SqlRow> version, writer.query(QStringLiteral("PRAGMA user_version")));
    const qint64 value = version.isEmpty()
        ? 0
        : version.first().value(QStringLiteral("user_version")).toLongLong();
    return writer.execute(QStringLiteral("PRAGMA user_version = %1").arg(value));
}

// `error` after what failed of which file: SQLite's own message names neither.
Error naming(Error error, const QString &failed)
{
    error.message = QStringLiteral("%1: %2").arg(failed, error.message);
    return error;
}
} // namespace

SqlitePool::SqlitePool(QString path, Options options, std::unique_ptr<SqliteConnection> writer)
    : m_path(std::move(path))
    , m_options(options)
    , m_writer(std::move(writer))
{
}

Result<std::shared_ptr<SqlitePool>> SqlitePool::open(const QString &path, Options options)
{
    TRY_ASSIGN(auto writer,
        SqliteConnection::open(path, SqliteConnection::Mode::readWrite, options.busyTimeoutMs));
    // The writer switches the file to WAL before any reader opens it. That makes the log beside
    // the file: the first step that fails in a read-only folder.
    const auto mode = writer->query(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!mode) {
        return failure(naming(mode.error(),
            QStringLiteral("%1 could not be switched to write-ahead logging").arg(path)));
    }
    if (mode->isEmpty()
        || mode->first()
                .value(QStringLiteral("journal_mode"))
                .toString()
                .compare(QLatin1String("wal"), Qt::CaseInsensitive)
            != 0) {
        return failure(ErrorDomain::database, 0,
            QStringLiteral("%1 could not be switched to write-ahead logging.").arg(path));
    }
    if (auto writable = checkWritable(*writer); !writable)
        return failure(naming(writable.error(), QStringLiteral("%1 cannot be written").arg(path)));
    // What is deleted is overwritten, not left in free space for anyone reading the file.
    TRY(writer->execute(QStringLiteral("PRAGMA secure_delete=ON")));
    options.maxReaders = std::max(1, options.maxReaders);
    return std::shared_ptr<SqlitePool>(new SqlitePool(path, options, std::move(writer)));
}

VoidResult SqlitePool::checkpoint()
{
    QMutexLocker lock(&m_writerMutex);
    TRY_ASSIGN(const QList<SqlRow> result,
        m_writer->query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    if (result.isEmpty() || result.first().value(QStringLiteral("busy")).toInt() != 0) {
        return failure(ErrorDomain::database, SQLITE_BUSY,
            QStringLiteral("The log of %1 could not be emptied: a reader kept it.").arg(m_path));
    }
    return {};
}

Result<std::unique_ptr<SqliteConnection>> SqlitePool::acquireReader()
{
    QMutexLocker lock(&m_readerMutex);
    while (m_idleReaders.empty() && m_openReaders >= m_options.maxReaders)
        m_readerAvailable.wait(&m_readerMutex);
    if (!m_idleReaders.empty()) {
        auto reader = std::move(m_idleReaders.back());
        m_idleReaders.pop_back();
        return reader;
    }
    ++m_openReaders;
    lock.unlock();
    auto opened
        = SqliteConnection::open(m_path, SqliteConnection::Mode::readOnly, m_options.busyTimeoutMs);
    if (!opened) {
        lock.relock();
        --m_openReaders;
        m_readerAvailable.wakeOne();
    }
    return opened;
}

void SqlitePool::releaseReader(std::unique_ptr<SqliteConnection> reader)
{
    QMutexLocker lock(&m_readerMutex);
    m_idleReaders.push_back(std::move(reader));
    m_readerAvailable.wakeOne();
}

} // namespace tolvo
