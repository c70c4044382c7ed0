/*
 * Tests UserDefaultsClient, a key-value settings store kept in a settings file or in memory, which
 * callers read as bool, double, integer, text or raw JSON data and write with set, setBool and
 * remove. Most tests open a client on a file in one temporary folder that is wiped before each
 * test, then read the results back through the same handle, a fresh handle or the file's text.
 * Failed saves are forced by a path under a plain file, by owner permissions under
 * test::Unprivileged, and by FileSizeLimit. The tests then check the returned error, the logger
 * callback, and that the failed change is dropped.
 */
#include "services/UserDefaultsClient.h"
#include "core/Dependencies.h"
#include "support/IssueRecorder.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"

#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <limits>

#include <sys/resource.h>

using namespace tolvo;

namespace {
// A disk that takes no more than `bytes` per file for as long as it lives: writes past that
// fail (EFBIG) as on a full disk, and files already written stay as they are.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process when a write passes the file size limit; ignoring it
        // makes the write fail with EFBIG instead. The previous handler is kept so the destructor
        // can put it back.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit (rlim_cur) is lowered and the hard limit is copied unchanged, so the
        // destructor can raise the soft limit back to the saved value.
        getrlimit(RLIMIT_FSIZE, &m_before);
        rlimit limited = m_before;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the constructor in reverse order: the old size limit comes back before the old
    // SIGXFSZ handler does.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    // Copies are forbidden because each copy would restore the limit and handler again when
    // destroyed.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_before {};
    void (*m_signal)(int) = nullptr;
};

// Gives an empty array when the file cannot be opened, so a missing file and an empty file compare
// equal.
QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// One temporary folder lives as long as the test object and is shared by every test; most tests
// use the same file in it through path().
class UserDefaultsClientTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("app.tolvo.plist")); }

private slots:
    // Qt Test calls init before each test function, so each test starts as a fresh install with no
    // settings file.
    void init() { QFile::remove(path()); }

    // With no file, each reader gives its empty result: false, no data, no text, 0.0 and 0.
    void freshInstallReadsAsAbsent()
    {
        const auto defaults = UserDefaultsClient::atPath(path());
        QCOMPARE(defaults.boolValue(QStringLiteral("deleteEventOnEnded")), false);
        QVERIFY(!defaults.data(QStringLiteral("appleCalendarId")));
        QVERIFY(!defaults.string(QStringLiteral("appleCalendarId")));
        QCOMPARE(defaults.doubleValue(QStringLiteral("missing")), 0.0);
        QCOMPARE(defaults.integer(QStringLiteral("missing")), qint64(0));
    }

    // set stores the value's JSON text as data bytes, so the string abc is kept as the five bytes
    // "abc" with its quotes, and decodeJsonString turns those bytes back into the string.
    void calendarIdIsStoredAsItsJsonLiteral()
    {
        const auto defaults = UserDefaultsClient::atPath(path());
        defaults.set(QJsonValue(QStringLiteral("abc")), QStringLiteral("appleCalendarId"));
        const auto bytes = defaults.data(QStringLiteral("appleCalendarId"));
        QVERIFY(bytes);
        QCOMPARE(*bytes, QByteArray("\"abc\""));
        QCOMPARE(decodeJsonString(*bytes), std::optional<QString>(QStringLiteral("abc")));
        // A data value never reads as text.
        QVERIFY(!defaults.string(QStringLiteral("appleCalendarId")));
        // Data bytes also read as false through boolValue.
        QCOMPARE(defaults.boolValue(QStringLiteral("appleCalendarId")), false);

        // Another handle (a later launch) reads the same bytes back.
        QCOMPARE(UserDefaultsClient::atPath(path()).data(QStringLiteral("appleCalendarId")), bytes);
        // Quotes, a backslash and a non-ASCII letter must be escaped and unescaped to survive the
        // round trip.
        const QString tricky = QStringLiteral("id \"with\" quotes\\ and \u00e9");
        defaults.set(QJsonValue(tricky), QStringLiteral("appleCalendarId"));
        QCOMPARE(decodeJsonString(*defaults.data(QStringLiteral("appleCalendarId"))),
            std::optional<QString>(tricky));
    }

    // A bool written with setBool is not data: data() gives nothing for it. After remove,
    // boolValue falls back to false.
    void boolRoundTripAndRemove()
    {
        const auto defaults = UserDefaultsClient::atPath(path());
        defaults.setBool(true, QStringLiteral("deleteEventOnEnded"));
        QCOMPARE(defaults.boolValue(QStringLiteral("deleteEventOnEnded")), true);
        QVERIFY(!defaults.data(QStringLiteral("deleteEventOnEnded")));
        defaults.remove(QStringLiteral("deleteEventOnEnded"));
        QCOMPARE(defaults.boolValue(QStringLiteral("deleteEventOnEnded")), false);
    }

    // Both writes must fail with an io error that names the file, and the logger must be called
    // once for each failure, which makes two entries.
    void aWriteThatCannotBeSavedFailsAndIsLogged()
    {
        // A plain file where the settings' folder should be: nothing can be saved under it.
        QFile blocker(m_dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QList<Error> logged;
        const auto defaults
            = UserDefaultsClient::atPath(m_dir.filePath(QStringLiteral("blocked/settings.ini")),
                [&logged](const Error &error) { logged.append(error); });
        const QList<VoidResult> writes {
            defaults.setBool(true, QStringLiteral("deleteEventOnEnded")),
            defaults.set(QJsonValue(QStringLiteral("abc")), QStringLiteral("appleCalendarId")),
        };
        for (const VoidResult &write : writes) {
            QVERIFY(!write);
            QVERIFY(write.error().domain == ErrorDomain::io);
            QVERIFY2(write.error().message.contains(QStringLiteral("blocked/settings.ini")),
                qPrintable(write.error().message));
        }
        QCOMPARE(logged.size(), 2);

        // A writable file reports nothing.
        logged.clear();
        // A write that can be saved returns a true result and does not call the logger.
        QVERIFY(UserDefaultsClient::atPath(path(), [&logged](const Error &error) {
            logged.append(error);
        }).setBool(true, QStringLiteral("deleteEventOnEnded")));
        QVERIFY(logged.isEmpty());
    }

    // The user is told what stops the save, not left to guess.
    void aWriteThatCannotBeSavedNamesItsCause_data()
    {
        QTest::addColumn<QFile::Permissions>("filePermissions");
        QTest::addColumn<QFile::Permissions>("folderPermissions");
        QTest::addColumn<rlim_t>("sizeLimit");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("cause");

        // The owner's read and write bits are enough for the file, and the folder also needs the
        // execute bit so it can be entered. Both read-only rows give EACCES, so only the message
        // tells a read-only file from a read-only folder. RLIM_INFINITY leaves the file size
        // unlimited in those rows.
        const QFile::Permissions file = QFile::ReadOwner | QFile::WriteOwner;
        const QFile::Permissions folder = file | QFile::ExeOwner;
        const rlim_t unlimited = RLIM_INFINITY;
        QTest::newRow("read-only file") << QFile::Permissions(QFile::ReadOwner) << folder
                                        << unlimited << EACCES << "it is read-only.";
        QTest::newRow("read-only folder")
            << file << QFile::Permissions(QFile::ReadOwner | QFile::ExeOwner) << unlimited << EACCES
            << "does not allow changes.";
        QTest::newRow("file size limit")
            << file << folder << rlim_t(4) << EFBIG << "larger than the system allows.";
    }
    void aWriteThatCannotBeSavedNamesItsCause()
    {
        QFETCH(QFile::Permissions, filePermissions);
        QFETCH(QFile::Permissions, folderPermissions);
        QFETCH(rlim_t, sizeLimit);
        QFETCH(int, code);
        QFETCH(QString, cause);
        // A separate home folder keeps the permission changes away from m_dir.
        const QTemporaryDir home;
        const QString folder = QDir(home.path()).filePath(QStringLiteral("config"));
        const QString path = QDir(folder).filePath(QStringLiteral("app.tolvo.plist"));
        const auto defaults = UserDefaultsClient::atPath(path);
        // The first save, made with full rights, creates the folder and the file that the later
        // write then fails to replace.
        QVERIFY(defaults.setBool(false, QStringLiteral("deleteEventOnEnded")));

        const test::Unprivileged user(home.path());
        QVERIFY(QFile::setPermissions(path, filePermissions));
        QVERIFY(QFile::setPermissions(folder, folderPermissions));
        // Guards are destroyed in reverse order: the size limit is lifted first, then the folder
        // gets back the rights it needs for home to delete its contents, then user ends. The
        // file's own bits do not matter for deleting it.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        const FileSizeLimit limit(sizeLimit);
        const VoidResult write = defaults.setBool(true, QStringLiteral("deleteEventOnEnded"));
        QVERIFY(!write);
        QCOMPARE(write.error().code, code);
        // The message must both name the file and end with the row's cause.
        QVERIFY2(write.error().message.endsWith(cause), qPrintable(write.error().message));
        QVERIFY2(write.error().message.contains(path), qPrintable(write.error().message));
    }

    // A value that could not be saved is gone: later reads do not see it and a later save of
    // another key does not write it behind the user's back.
    void aFailedWriteIsNotSavedLater_data()
    {
        QTest::addColumn<bool>("removing");
        QTest::newRow("set") << false;
        QTest::newRow("remove") << true;
    }
    // Row "set": the key is saved as false and a write of true fails, so false must remain. Row
    // "remove": the key is saved as true and the removal fails, so true must remain.
    void aFailedWriteIsNotSavedLater()
    {
        QFETCH(bool, removing);
        const QString key = QString::fromLatin1(UserDefaultsClient::deleteEventOnEndedKey);
        const QString other = QString::fromLatin1(UserDefaultsClient::appleCalendarIdKey);
        const auto defaults = UserDefaultsClient::atPath(path());
        QVERIFY(defaults.set(QJsonValue(QStringLiteral("abc")), other));
        QVERIFY(defaults.setBool(removing, key));
        // This snapshot shows that the failed write left the file byte for byte as it was.
        const QByteArray saved = fileText(path());
        {
            // A 4-byte limit is smaller than the file already holds, so the rewrite fails. The
            // inner scope keeps the limit on for that one write only.
            const FileSizeLimit full(4);
            QVERIFY(!(removing ? defaults.remove(key) : defaults.setBool(true, key)));
        }
        QCOMPARE(fileText(path()), saved);
        // The same handle and a new handle both see the value from before the failed write.
        QCOMPARE(defaults.boolValue(key), removing);
        QCOMPARE(UserDefaultsClient::atPath(path()).boolValue(key), removing);

        // A later successful save of another key rewrites the file. The key must still hold its
        // old value there, which shows the failed change was not kept to be saved later.
        QVERIFY(defaults.set(QJsonValue(QStringLiteral("xyz")), other));
        const QByteArray after = fileText(path());
        QVERIFY2(after.contains(removing ? "deleteEventOnEnded=true" : "deleteEventOnEnded=false"),
            after.constData());
        QVERIFY2(after.contains("xyz"), after.constData());
    }

    // The values are written straight through QSettings in INI format. 2.5 reads as the double
    // 2.5, as the integer 2 (truncated) and as the text "2.5". Text that is not a number reads as
    // 0.0 and as false.
    void numbersAndTextCrossReads()
    {
        {
            QSettings settings(path(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("number"), 2.5);
            settings.setValue(QStringLiteral("text"), QStringLiteral("hello"));
        }
        const auto defaults = UserDefaultsClient::atPath(path());
        QCOMPARE(defaults.doubleValue(QStringLiteral("number")), 2.5);
        QCOMPARE(defaults.integer(QStringLiteral("number")), qint64(2));
        QCOMPARE(defaults.string(QStringLiteral("number")), std::optional<QString>("2.5"));
        QCOMPARE(defaults.string(QStringLiteral("text")), std::optional<QString>("hello"));
        QCOMPARE(defaults.doubleValue(QStringLiteral("text")), 0.0);
        QCOMPARE(defaults.boolValue(QStringLiteral("text")), false);
    }

    // A value in qint64 range is truncated toward zero, so -2.9 gives -2. Anything beyond the
    // range reads as 0, for example 9223372036854775808, which is one more than the largest
    // qint64, and so do inf and nan.
    void outOfRangeNumbersReadAsAbsent_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint64>("integer");
        QTest::newRow("whole") << "9223372036854775807" << std::numeric_limits<qint64>::max();
        QTest::newRow("truncated") << "-2.9" << qint64(-2);
        QTest::newRow("huge") << "1e300" << qint64(0);
        QTest::newRow("just beyond") << "9223372036854775808.0" << qint64(0);
        QTest::newRow("negative huge") << "-1e300" << qint64(0);
        QTest::newRow("infinity") << "inf" << qint64(0);
        QTest::newRow("not a number") << "nan" << qint64(0);
    }
    void outOfRangeNumbersReadAsAbsent()
    {
        QFETCH(QString, stored);
        QFETCH(qint64, integer);
        {
            QSettings settings(path(), QSettings::IniFormat);
            // The number is stored as text, so the client itself must parse and range-check it.
            settings.setValue(QStringLiteral("n"), stored);
        }
        QCOMPARE(UserDefaultsClient::atPath(path()).integer(QStringLiteral("n")), integer);
    }

    // The in-memory client must answer exactly as the file-backed one does for bools, data and
    // removal.
    void inMemoryValueReadsAsTheFileDoes()
    {
        const auto defaults = UserDefaultsClient::inMemory();
        QCOMPARE(defaults.boolValue(QStringLiteral("deleteEventOnEnded")), false);
        defaults.setBool(true, QStringLiteral("deleteEventOnEnded"));
        QCOMPARE(defaults.boolValue(QStringLiteral("deleteEventOnEnded")), true);
        QVERIFY(!defaults.data(QStringLiteral("deleteEventOnEnded")));
        defaults.set(QJsonValue(QStringLiteral("abc")), QStringLiteral("appleCalendarId"));
        QCOMPARE(
            defaults.data(QStringLiteral("appleCalendarId")), std::optional<QByteArray>("\"abc\""));
        QVERIFY(!defaults.string(QStringLiteral("appleCalendarId")));
        defaults.remove(QStringLiteral("appleCalendarId"));
        QVERIFY(!defaults.data(QStringLiteral("appleCalendarId")));
        // Copies share the values; another in-memory value does not.
        const UserDefaultsClient copy = defaults;
        QCOMPARE(copy.boolValue(QStringLiteral("deleteEventOnEnded")), true);
        QCOMPARE(
            UserDefaultsClient::inMemory().boolValue(QStringLiteral("deleteEventOnEnded")), false);
    }

    // Only bytes that hold exactly one complete JSON string decode. Bare text, an unterminated
    // string, two strings, a number, empty input and stray brackets around a string all give no
    // value.
    void jsonDecodingNeverMisreads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isString");
        QTest::newRow("literal") << QByteArray("\"abc\"") << true;
        QTest::newRow("bare text") << QByteArray("abc") << false;
        QTest::newRow("unterminated") << QByteArray("\"abc") << false;
        QTest::newRow("two values") << QByteArray("\"a\",\"b\"") << false;
        QTest::newRow("number") << QByteArray("5") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("bracket injection") << QByteArray("]\"a\"[") << false;
    }
    void jsonDecodingNeverMisreads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isString);
        QCOMPARE(decodeJsonString(bytes).has_value(), isString);
    }

    // overridingData answers data() for one key with the given bytes, and every other key is still
    // read from the file underneath.
    void overridingDataAnswersOneKey()
    {
        const auto defaults = UserDefaultsClient::atPath(path());
        defaults.set(QJsonValue(QStringLiteral("stored")), QStringLiteral("other"));
        const auto overridden = defaults.overridingData(QStringLiteral("appleCalendarId"), "\"x\"");
        QCOMPARE(
            overridden.data(QStringLiteral("appleCalendarId")), std::optional<QByteArray>("\"x\""));
        QCOMPARE(overridden.data(QStringLiteral("other")), std::optional<QByteArray>("\"stored\""));
    }

    // When no client has been provided, Dependencies::current gives a test value. Each of its
    // calls returns an empty result and records one "Unimplemented" issue, in call order.
    void testValueReportsUnimplementedCalls()
    {
        const auto defaults = Dependencies::current<UserDefaultsClient>();
        test::IssueRecorder recorder;
        QCOMPARE(defaults.boolValue(QStringLiteral("deleteEventOnEnded")), false);
        QCOMPARE(defaults.doubleValue(QStringLiteral("x")), 0.0);
        QCOMPARE(defaults.integer(QStringLiteral("x")), qint64(0));
        QVERIFY(!defaults.string(QStringLiteral("x")));
        QVERIFY(!defaults.data(QStringLiteral("x")));
        defaults.remove(QStringLiteral("x"));
        defaults.set(QJsonValue(1), QStringLiteral("x"));
        defaults.setBool(true, QStringLiteral("x"));
        QCOMPARE(recorder.issues(),
            (QStringList {
                "Unimplemented: 'UserDefaultsClient.boolValue'",
                "Unimplemented: 'UserDefaultsClient.doubleValue'",
                "Unimplemented: 'UserDefaultsClient.integer'",
                "Unimplemented: 'UserDefaultsClient.string'",
                "Unimplemented: 'UserDefaultsClient.data'",
                "Unimplemented: 'UserDefaultsClient.remove'",
                "Unimplemented: 'UserDefaultsClient.set'",
                "Unimplemented: 'UserDefaultsClient.setBool'",
            }));
    }

    // defaultPath must end in the settings file name and sit under a Qt test-mode location.
    void liveValueStaysInTestLocations()
    {
        // Test mode is on in every test process: the suite never lands in the user's config.
        QVERIFY(UserDefaultsClient::defaultPath().contains(QStringLiteral("qttest")));
        QVERIFY(UserDefaultsClient::defaultPath().endsWith(QStringLiteral("app.tolvo.plist")));
    }
};

TOLVO_TEST_MAIN(UserDefaultsClientTest)
#include "UserDefaultsClientTest.moc"
