/*
 * Tests a SQLite pool and its migrator against real files in a temporary folder. Values written
 * through the pool's writer are read back by column name with exact doubles, dates and blobs. A
 * failing write or migration leaves nothing behind, and readers see only committed rows, both from
 * inside a write and from other threads. Opening fails and names the file when its folder is
 * read-only. A process killed mid-write leaves the last committed state. openItems prepares each
 * test's pool; the killedWriter role runs in a separate process that the last test starts.
 */
#include "platform/SqlitePool.h"
#include "platform/SqliteMigrator.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <bit>
#include <thread>
#include <vector>

using namespace tolvo;

namespace {
// Carries the database path from the parent test to the killedWriter child through the
// environment.
const char *helperPathVariable = "TOLVO_SQLITE_HELPER_PATH";

// The one schema all tests share; name is UNIQUE, so inserting a repeated name fails, which
// failedWorkRollsBack relies on.
VoidResult createItems(SqliteConnection &connection)
{
    return connection.execute(
        QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT UNIQUE, "
                       "amount DOUBLE, seen DATE, payload BLOB)"));
}

// Opens the pool and applies the "items" migration, ending the whole process with qFatal on either
// failure, since no test can go on without the table.
std::shared_ptr<SqlitePool> openItems(const QString &path)
{
    auto pool = SqlitePool::open(path);
    if (!pool)
        qFatal("%s", qUtf8Printable(pool.error().describe()));
    SqliteMigrator migrator;
    migrator.registerMigration(QStringLiteral("items"), createItems);
    if (auto migrated = migrator.migrate(**pool); !migrated)
        qFatal("%s", qUtf8Printable(migrated.error().describe()));
    return *pool;
}

// Dies in the middle of a write.
const test::ChildRole killedWriter("killedWriter", [] {
    // Runs in the helper process, on the file the parent named through helperPathVariable.
    auto pool = openItems(qEnvironmentVariable(helperPathVariable));
    pool->write([](SqliteConnection &connection) -> VoidResult {
        // 1000 rows of 4096 bytes each, so plenty of uncommitted data exists when the process
        // aborts.
        for (int i = 0; i < 1000; ++i) {
            TRY(connection.insert(QStringLiteral("items"),
                {{QStringLiteral("name"), QStringLiteral("lost %1").arg(i)},
                    {QStringLiteral("payload"), QByteArray(4096, 'x')}}));
        }
        // Aborts before the work returns, so the transaction never commits and the parent sees a
        // crash exit.
        std::abort();
    });
    // Reached only if abort returned, which it never does.
    return 1;
});

// count(*) always yields exactly one row, so rows.first() has a row to read.
Result<qint64> countItems(SqliteConnection &connection)
{
    TRY_ASSIGN(
        const auto rows, connection.query(QStringLiteral("SELECT count(*) AS n FROM items")));
    return rows.first().value(QStringLiteral("n")).toLongLong();
}

// -1 when the read failed, so a failure shows in the comparison.
int itemCount(SqlitePool &pool)
{
    auto count = pool.read(countItems);
    return count ? static_cast<int>(*count) : -1;
}
} // namespace

class SqlitePoolTest : public QObject
{
    Q_OBJECT

private:
    // One folder per test object; each test picks its own file name in it.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void valuesRoundTripByColumnName()
    {
        auto pool = openItems(path(QStringLiteral("values.sqlite")));
        // Large with many fractional digits, and compared bit for bit below, so any rounding on
        // the way through storage fails the test.
        const double amount = 1741000000123.4567;
        // The 250 milliseconds check that stored dates keep millisecond precision, as the text
        // compared below shows.
        const QDateTime seen(QDate(2025, 3, 3), QTime(9, 15, 30, 250), Qt::UTC);
        // The explicit length keeps the leading zero byte that a plain C-string constructor would
        // stop at.
        const QByteArray payload("\0\1binary", 8);
        auto inserted = pool->write([&](SqliteConnection &connection) {
            return connection.insert(QStringLiteral("items"),
                {{QStringLiteral("name"), QStringLiteral("a \"quoted\"; DROP TABLE items")},
                    {QStringLiteral("amount"), amount}, {QStringLiteral("seen"), seen},
                    {QStringLiteral("payload"), payload}});
        });
        QVERIFY(inserted);

        auto row = pool->read([&](SqliteConnection &connection) {
            return connection.fetchOne(QStringLiteral("items"), QStringLiteral("id"), *inserted);
        });
        // Both the read and the found row must be present: the result holds an optional row.
        QVERIFY(row && *row);
        const SqlRow values = **row;
        QCOMPARE(values.value(QStringLiteral("name")).toString(),
            QStringLiteral("a \"quoted\"; DROP TABLE items"));
        QCOMPARE(std::bit_cast<quint64>(values.value(QStringLiteral("amount")).toDouble()),
            std::bit_cast<quint64>(amount));
        QCOMPARE(values.value(QStringLiteral("seen")).toString(),
            QStringLiteral("2025-03-03 09:15:30.250"));
        QCOMPARE(sqliteDateFromText(values.value(QStringLiteral("seen")).toString()), seen);
        QCOMPARE(values.value(QStringLiteral("payload")).toByteArray(), payload);

        // save() updates by key, then inserts when the key is new.
        SqlRow changed = values;
        // The copy keeps the same id, so save updates; one row with amount 2.5 afterwards shows no
        // second row was added.
        changed[QStringLiteral("amount")] = 2.5;
        QVERIFY(pool->write([&](SqliteConnection &connection) {
            return connection.save(QStringLiteral("items"), QStringLiteral("id"), changed);
        }));
        auto all = pool->read([](SqliteConnection &connection) {
            return connection.fetchAll(QStringLiteral("items"));
        });
        QVERIFY(all);
        QCOMPARE(all->size(), 1);
        QCOMPARE(all->first().value(QStringLiteral("amount")).toDouble(), 2.5);
    }

    void failedWorkRollsBack()
    {
        auto pool = openItems(path(QStringLiteral("rollback.sqlite")));
        auto result = pool->write([](SqliteConnection &connection) -> VoidResult {
            TRY(connection.insert(
                QStringLiteral("items"), {{QStringLiteral("name"), QStringLiteral("one")}}));
            // The second insert breaks the UNIQUE constraint: the first must go too.
            TRY(connection.insert(
                QStringLiteral("items"), {{QStringLiteral("name"), QStringLiteral("one")}}));
            return {};
        });
        QVERIFY(!result);
        QVERIFY(result.error().domain == ErrorDomain::database);
        QCOMPARE(result.error().code, 2067); // SQLITE_CONSTRAINT_UNIQUE
        QVERIFY(result.error().message.contains(QStringLiteral("UNIQUE")));
        // Zero rows shows the first, successful insert was undone with the failing one.
        QCOMPARE(itemCount(*pool), 0);
        // The writer is usable afterwards.
        QVERIFY(pool->write([](SqliteConnection &connection) {
            return connection.insert(
                QStringLiteral("items"), {{QStringLiteral("name"), QStringLiteral("one")}});
        }));
        QCOMPARE(itemCount(*pool), 1);
    }

    void migrationsRunOnceAndFailuresLeaveNothing()
    {
        const QString file = path(QStringLiteral("migrations.sqlite"));
        int runs = 0;
        // Counts how often v1 runs across separate opens of the same file.
        const auto counted = [&runs](SqliteConnection &connection) {
            ++runs;
            return createItems(connection);
        };
        // The second open finds v1 already recorded and must not run it again, so runs stays at 1.
        for (int open = 0; open < 2; ++open) {
            auto pool = SqlitePool::open(file);
            QVERIFY(pool);
            SqliteMigrator migrator;
            migrator.registerMigration(QStringLiteral("v1"), counted);
            QVERIFY(migrator.migrate(**pool));
        }
        QCOMPARE(runs, 1);

        auto pool = SqlitePool::open(file);
        QVERIFY(pool);
        SqliteMigrator migrator;
        migrator.registerMigration(QStringLiteral("v1"), counted);
        migrator.registerMigration(
            QStringLiteral("v2"), [](SqliteConnection &connection) -> VoidResult {
                TRY(connection.execute(QStringLiteral("CREATE TABLE extra (x TEXT)")));
                return connection.execute(QStringLiteral("CREATE TABLE items (x TEXT)")); // exists
            });
        auto migrated = migrator.migrate(**pool);
        QVERIFY(!migrated);
        // The failure names the migration that broke, in quotes; only v1 stays recorded, and the
        // extra table v2 made is gone.
        QVERIFY(migrated.error().message.contains(QStringLiteral("\"v2\"")));
        QCOMPARE(SqliteMigrator::appliedIdentifiers(**pool), QStringList {QStringLiteral("v1")});
        auto extra = (*pool)->read([](SqliteConnection &connection) {
            return connection.query(
                QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'extra'"));
        });
        QVERIFY(extra);
        QVERIFY(extra->isEmpty());
    }

    void readersSeeCommittedStateDuringAWrite()
    {
        auto pool = openItems(path(QStringLiteral("snapshot.sqlite")));
        QVERIFY(pool->write([](SqliteConnection &connection) {
            return connection.insert(
                QStringLiteral("items"), {{QStringLiteral("name"), QStringLiteral("before")}});
        }));
        // Overwritten by the read inside the write below.
        Result<qint64> seenDuringWrite = 0;
        QVERIFY(pool->write([&](SqliteConnection &connection) -> VoidResult {
            TRY(connection.insert(
                QStringLiteral("items"), {{QStringLiteral("name"), QStringLiteral("during")}}));
            // Reads while the write's "during" row is still uncommitted, so it counts 1; after the
            // commit the count is 2.
            seenDuringWrite = pool->read(countItems);
            return {};
        }));
        QVERIFY(seenDuringWrite);
        QCOMPARE(*seenDuringWrite, 1);
        QCOMPARE(itemCount(*pool), 2);
    }

    void concurrentReadsWhileWriting()
    {
        auto pool = openItems(path(QStringLiteral("concurrent.sqlite")));
        // One writer inserts 300 rows while three readers count them in a loop.
        constexpr int writes = 300;
        std::atomic<bool> done = false;
        std::atomic<int> readFailures = 0;
        std::atomic<int> wentBackwards = 0;
        std::atomic<int> reads = 0;

        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r) {
            readers.emplace_back([&] {
                qint64 last = 0;
                // Each reader runs until the writer sets done; since each write commits one row, a
                // count lower than the last one seen is an error.
                while (!done) {
                    auto count = pool->read(countItems);
                    if (!count) {
                        ++readFailures;
                        continue;
                    }
                    if (*count < last)
                        ++wentBackwards;
                    last = *count;
                    ++reads;
                }
            });
        }
        std::thread writer([&] {
            for (int i = 0; i < writes; ++i) {
                auto written = pool->write([i](SqliteConnection &connection) {
                    return connection.insert(
                        QStringLiteral("items"), {{QStringLiteral("name"), QString::number(i)}});
                });
                if (!written)
                    qWarning("%s", qUtf8Printable(written.error().describe()));
            }
            done = true;
        });
        // The writer is joined first; it sets done, which lets the readers leave their loops.
        writer.join();
        for (auto &reader : readers)
            reader.join();

        QCOMPARE(readFailures.load(), 0);
        QCOMPARE(wentBackwards.load(), 0);
        QVERIFY(reads.load() > 0);
        // All 300 inserts committed, so none of the writer's warnings fired.
        QCOMPARE(itemCount(*pool), writes);
    }

    // A file in a read-only folder opens, but its log cannot be made beside it: the failure of
    // that first step names the file, as the others do.
    void aFileInAReadOnlyFolderIsNamed()
    {
        // A folder of its own: it is handed to the user the test acts as.
        const QTemporaryDir home;
        const QString file = QDir(home.path()).filePath(QStringLiteral("items.sqlite"));
        openItems(file);
        const test::Unprivileged user(home.path());
        // Read and search without write: the existing file can be opened, but no new file can be
        // made beside it.
        const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner;
        QVERIFY(QFile::setPermissions(home.path(), readable));
        // Gives the owner write access back on leaving, so the temporary folder can be removed.
        const auto writable = qScopeGuard(
            [&] { QFile::setPermissions(home.path(), readable | QFile::WriteOwner); });

        const auto pool = SqlitePool::open(file);
        QVERIFY(!pool);
        QVERIFY2(pool.error().message.contains(file), qPrintable(pool.error().message));
        // Masking with 0xff keeps SQLite's primary result code from an extended one.
        QCOMPARE(pool.error().code & 0xff, SQLITE_READONLY);
    }

    void aKilledWriteLeavesThePreviousState()
    {
        const QString file = path(QStringLiteral("killed.sqlite"));
        {
            // The block ends this pool's life before the helper opens the same file.
            auto pool = openItems(file);
            QVERIFY(pool->write([](SqliteConnection &connection) {
                return connection.insert(
                    QStringLiteral("items"), {{QStringLiteral("name"), QStringLiteral("kept")}});
            }));
        }
        QProcess helper;
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(helperPathVariable), file);
        test::startChild(helper, "killedWriter", environment);
        // Allows the child up to 30 seconds to write its rows and abort.
        QVERIFY(helper.waitForFinished(30000));
        // A crash exit confirms the child reached abort rather than failing earlier.
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        auto pool = openItems(file);
        // Only "kept" survives; none of the child's 1000 rows are present.
        QCOMPARE(itemCount(*pool), 1);
        auto check = pool->read([](SqliteConnection &connection) {
            return connection.query(QStringLiteral("PRAGMA integrity_check"));
        });
        QVERIFY(check);
        // integrity_check answers with a single "ok" row when the file is undamaged.
        QCOMPARE(check->first().value(QStringLiteral("integrity_check")).toString(),
            QStringLiteral("ok"));
    }
};

TOLVO_TEST_MAIN(SqlitePoolTest)
#include "SqlitePoolTest.moc"
