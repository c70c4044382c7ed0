/*
 * Builds a DatabaseClient whose function members each run one read or one write through
 * AppDatabase's writer. Five tables are involved: push channels, event mappings, sync tokens, a
 * journal of pending copies, and reminder marks that may carry a snooze. Helpers in the anonymous
 * namespace turn each record into an SqlRow keyed by column name and back again; they fail with a
 * decoding error when a required column is absent or its date text does not parse. Every list read
 * goes through readRows, so one bad row fails the whole list. Writing a mark or a snooze first
 * deletes marks whose keepUntil lies before the `now` the caller passes.
 */
#include "services/DatabaseClient.h"

#include "core/DateHelpers.h"
#include "services/AppDatabase.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace tolvo {

namespace {
// The table names are taken once from AppDatabase's constants as QStrings, for building SQL text
// and error messages.
const QString channelTable = QString::fromLatin1(AppDatabase::calendarChannelTable);
const QString mappingTable = QString::fromLatin1(AppDatabase::eventMappingTable);
const QString tokenTable = QString::fromLatin1(AppDatabase::syncTokenTable);
const QString journalTable = QString::fromLatin1(AppDatabase::copyJournalTable);
const QString markTable = QString::fromLatin1(AppDatabase::reminderMarkTable);

// Every decoding failure in this file goes through this error, with code 0, naming the table and
// the column. That includes a column that is present but holds a date text that does not parse.
Error missingColumn(const QString &table, const char *column)
{
    return Error::make(ErrorDomain::decoding, 0,
        QStringLiteral("A row of \"%1\" has no column \"%2\".").arg(table, QLatin1String(column)));
}

// Each field goes to the column of the same name. storeCalendarChannel saves this row keyed on
// calendarId, so a calendar has at most one channel row.
SqlRow channelRow(const CalendarChannel &channel)
{
    return {{QStringLiteral("calendarId"), channel.calendarId},
        {QStringLiteral("expiration"), channel.expiration},
        {QStringLiteral("resourceId"), channel.resourceId},
        {QStringLiteral("channelId"), channel.channelId}};
}

// The columns are checked in this order, and the first absent one is reported. A column that is
// present but null converts with QVariant's defaults: an empty string or 0.0.
Result<CalendarChannel> channelFromRow(const SqlRow &row)
{
    for (const char *column : {"calendarId", "expiration", "resourceId", "channelId"}) {
        if (!row.contains(QLatin1String(column)))
            return failure(missingColumn(channelTable, column));
    }
    CalendarChannel channel;
    channel.calendarId = row.value(QStringLiteral("calendarId")).toString();
    channel.expiration = row.value(QStringLiteral("expiration")).toDouble();
    channel.resourceId = row.value(QStringLiteral("resourceId")).toString();
    channel.channelId = row.value(QStringLiteral("channelId")).toString();
    return channel;
}

// The id goes into the row only when the mapping already has one. saveMapping relies on this: a
// mapping without an id is inserted, and one with an id is updated by it.
SqlRow mappingRow(const EventMapping &mapping)
{
    SqlRow row {{QStringLiteral("ekEventIdentifier"), mapping.ekEventIdentifier},
        {QStringLiteral("googleEventId"), mapping.googleEventId},
        {QStringLiteral("lastSynchronizedDate"), mapping.lastSynchronizedDate}};
    if (mapping.id)
        row.insert(QStringLiteral("id"), *mapping.id);
    return row;
}

// All four columns, id included, must be present. A lastSynchronizedDate that does not parse also
// fails the row, so one such row fails the whole list in readRows.
Result<EventMapping> mappingFromRow(const SqlRow &row)
{
    for (const char *column :
        {"id", "ekEventIdentifier", "googleEventId", "lastSynchronizedDate"}) {
        if (!row.contains(QLatin1String(column)))
            return failure(missingColumn(mappingTable, column));
    }
    EventMapping mapping;
    const QVariant id = row.value(QStringLiteral("id"));
    // An id column whose value is an invalid QVariant leaves the mapping without an id.
    if (id.isValid())
        mapping.id = id.toLongLong();
    mapping.ekEventIdentifier = row.value(QStringLiteral("ekEventIdentifier")).toString();
    mapping.googleEventId = row.value(QStringLiteral("googleEventId")).toString();
    const auto date
        = sqliteDateFromText(row.value(QStringLiteral("lastSynchronizedDate")).toString());
    if (!date)
        return failure(missingColumn(mappingTable, "lastSynchronizedDate"));
    mapping.lastSynchronizedDate = *date;
    return mapping;
}

// The event object is stored as compact UTF-8 JSON text, which pendingFromRow parses back.
SqlRow pendingRow(const PendingCopy &pending)
{
    return {{QStringLiteral("googleEventId"), pending.googleEventId},
        {QStringLiteral("calendarId"), pending.calendarId},
        {QStringLiteral("event"),
            QString::fromUtf8(QJsonDocument(pending.event).toJson(QJsonDocument::Compact))},
        {QStringLiteral("attempts"), pending.attempts},
        {QStringLiteral("nextAttempt"), pending.nextAttempt}};
}

// nextAttempt is not among the required columns. When it is absent or does not parse, the
// PendingCopy default stays. Event text that is not a JSON object becomes an empty object, because
// QJsonDocument::object() returns one for anything else.
Result<PendingCopy> pendingFromRow(const SqlRow &row)
{
    for (const char *column : {"googleEventId", "calendarId", "event", "attempts"}) {
        if (!row.contains(QLatin1String(column)))
            return failure(missingColumn(journalTable, column));
    }
    PendingCopy pending;
    pending.googleEventId = row.value(QStringLiteral("googleEventId")).toString();
    pending.calendarId = row.value(QStringLiteral("calendarId")).toString();
    pending.event
        = QJsonDocument::fromJson(row.value(QStringLiteral("event")).toString().toUtf8()).object();
    pending.attempts = row.value(QStringLiteral("attempts")).toInt();
    if (const auto next = sqliteDateFromText(row.value(QStringLiteral("nextAttempt")).toString()))
        pending.nextAttempt = *next;
    return pending;
}

// eventId is read without a presence check, and an absent one gives an empty string. The three
// dates are required and must parse. Any nonzero snoozedUntilStart means SnoozeKind::untilStart.
Result<StoredSnooze> snoozeFromRow(const SqlRow &row)
{
    StoredSnooze snooze;
    snooze.eventId = row.value(QStringLiteral("eventId")).toString();
    const auto until = sqliteDateFromText(row.value(QStringLiteral("snoozedUntil")).toString());
    if (!until)
        return failure(missingColumn(markTable, "snoozedUntil"));
    const auto keepUntil = sqliteDateFromText(row.value(QStringLiteral("keepUntil")).toString());
    if (!keepUntil)
        return failure(missingColumn(markTable, "keepUntil"));
    const auto reminderAt = sqliteDateFromText(row.value(QStringLiteral("reminderAt")).toString());
    if (!reminderAt)
        return failure(missingColumn(markTable, "reminderAt"));
    snooze.until = *until;
    snooze.keepUntil = *keepUntil;
    snooze.reminderAt = *reminderAt;
    snooze.kind = row.value(QStringLiteral("snoozedUntilStart")).toLongLong() != 0
        ? SnoozeKind::untilStart
        : SnoozeKind::fixedMoment;
    // An absent or null column gives no date. A value that is present but does not parse fails the
    // row instead of being dropped.
    const auto optionalDate = [&row](const char *column) -> Result<std::optional<QDateTime>> {
        const QVariant value = row.value(QLatin1String(column));
        if (value.isNull() || !value.isValid())
            return std::optional<QDateTime>();
        const auto date = sqliteDateFromText(value.toString());
        if (!date)
            return failure(missingColumn(markTable, column));
        return std::optional<QDateTime>(*date);
    };
    // Days are ISO text such as year-month-day, read by QDate. Present text that QDate rejects
    // fails the row.
    const auto optionalDay = [&row](const char *column) -> Result<std::optional<QDate>> {
        const QVariant value = row.value(QLatin1String(column));
        if (value.isNull() || !value.isValid())
            return std::optional<QDate>();
        const QDate day = QDate::fromString(value.toString(), Qt::ISODate);
        if (!day.isValid())
            return failure(missingColumn(markTable, column));
        return std::optional<QDate>(day);
    };
    const bool allDay = row.value(QStringLiteral("snoozedAllDay")).toLongLong() != 0;
    // This build leaves the instant empty beside a day: an instant means a build before days
    // were kept wrote the row last (over days it never clears), and the days are stale.
    const QVariant originalMoment = row.value(QStringLiteral("snoozedOriginalStart"));
    // Only the original start's instant decides this, and the result holds for both starts. So
    // while snoozedOriginalStart is set, a series day is ignored too.
    const bool keptAsDays = originalMoment.isNull() || !originalMoment.isValid();
    // A day, or else an instant; an all-day one kept as an instant (by a file or a build before
    // days were kept) is the day it starts in the zone it was chosen in, when that can be told.
    const auto ruleStart
        = [&](const char *dayColumn, const char *momentColumn) -> Result<std::optional<RuleStart>> {
        // The day is parsed before keptAsDays is checked, so malformed day text fails the row even
        // when the instant wins.
        TRY_ASSIGN(const auto day, optionalDay(dayColumn));
        if (day && keptAsDays)
            return std::optional<RuleStart>(*day);
        TRY_ASSIGN(const auto moment, optionalDate(momentColumn));
        if (!moment)
            return std::optional<RuleStart>();
        if (!allDay)
            return std::optional<RuleStart>(*moment);
        const auto started = dayStartingAt(*moment);
        return started ? std::optional<RuleStart>(*started) : std::optional<RuleStart>();
    };
    TRY_ASSIGN(const auto originalStart, ruleStart("snoozedOriginalDay", "snoozedOriginalStart"));
    TRY_ASSIGN(const auto seriesStart, ruleStart("snoozedSeriesDay", "snoozedSeriesStart"));
    // A series start may be absent. An occurrence then has only its original start and its series
    // id.
    const QVariant seriesId = row.value(QStringLiteral("snoozedSeriesId"));
    // Kept before occurrences were kept by their names, or an all-day place whose day cannot be
    // told: found by id.
    if (originalStart && !seriesId.isNull() && seriesId.isValid())
        snooze.occurrence = OccurrenceNames {seriesId.toString(), *originalStart, seriesStart};
    // Without both an original start and a non-null series id, occurrence stays empty and the
    // caller finds the event by id.
    return snooze;
}

// Marks, and the snoozes they carry, matter until their event ends.
VoidResult forgetEnded(SqliteConnection &connection, const QDateTime &now)
{
    // The comparison is strict: a mark whose keepUntil equals `now` survives. This matches
    // `snoozes`, which lists rows with keepUntil >= now.
    return connection.run(
        QStringLiteral("DELETE FROM %1 WHERE \"keepUntil\" < ?").arg(quotedIdentifier(markTable)),
        {now});
}

// Only snoozedUntil is nulled, on every snoozed mark of the event. The rest of each row stays as
// written, including its other snooze columns. `snoozes` skips rows whose snoozedUntil is null, so
// those leftovers are not read back.
VoidResult clearSnooze(SqliteConnection &connection, const QString &eventId)
{
    return connection.run(QStringLiteral("UPDATE %1 SET \"snoozedUntil\" = NULL "
                                         "WHERE \"eventId\" = ? AND \"snoozedUntil\" IS NOT NULL")
                              .arg(quotedIdentifier(markTable)),
        {eventId});
}

// Reads rows with `fetch` and maps each with `map`; the first row that does not map fails the
// whole read, so a damaged row is reported rather than skipped.
template<typename Fetch, typename Map>
auto readRows(const std::shared_ptr<AppDatabase> &database, Fetch fetch, Map map)
{
    using Item = typename std::invoke_result_t<Map, const SqlRow &>::value_type;
    // Item is the value type of the Result that `map` returns. A fetch error returns at once;
    // otherwise rows map in order until the first failure.
    return database->dbWriter().read([&](SqliteConnection &connection) -> Result<QList<Item>> {
        TRY_ASSIGN(const QList<SqlRow> rows, fetch(connection));
        QList<Item> items;
        items.reserve(rows.size());
        for (const SqlRow &row : rows) {
            TRY_ASSIGN(Item item, map(row));
            items.append(std::move(item));
        }
        return items;
    });
}

// The mapping rows whose `column` holds `value`, as a fetch for readRows.
auto mappingsWhere(const QString &column, const QString &value)
{
    // The column and value are copied into the closure. The column is quoted as an identifier and
    // the value is bound as a parameter.
    return [column, value](SqliteConnection &connection) {
        return connection.query(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?")
                                    .arg(quotedIdentifier(mappingTable), quotedIdentifier(column)),
            {value});
    };
}
} // namespace

// Every lambda holds its own copy of the shared_ptr, so the database lives as long as any copied
// client function. Only saveMapping uses `clock`.
DatabaseClient DatabaseClient::over(std::shared_ptr<AppDatabase> database, Clock clock)
{
    DatabaseClient client;
    client.storeCalendarChannel = [database](const CalendarChannel &channel) {
        return database->dbWriter().write([&](SqliteConnection &connection) {
            return connection.save(channelTable, QStringLiteral("calendarId"), channelRow(channel));
        });
    };
    client.calendarChannels = [database] {
        return readRows(
            database,
            [](SqliteConnection &connection) { return connection.fetchAll(channelTable); },
            channelFromRow);
    };
    client.deleteCalendarChannelByCalendarId = [database](const QString &calendarId) {
        return database->dbWriter().write([&](SqliteConnection &connection) {
            return connection.deleteWhere(channelTable, QStringLiteral("calendarId"), calendarId);
        });
    };
    // The lookup by googleEventId finds the row to reuse. Decoding it keeps its id, and a row that
    // does not decode fails the save. The local id and the date are then overwritten, the date
    // coming from `clock`.
    const auto saveMapping = [database, clock](const QString &ekEventIdentifier,
                                 const QString &googleEventId,
                                 const std::optional<QString> &googleCalendarId) {
        return database->dbWriter().write([&](SqliteConnection &connection) -> VoidResult {
            TRY_ASSIGN(const auto existing,
                connection.fetchOne(mappingTable, QStringLiteral("googleEventId"), googleEventId));
            EventMapping mapping;
            if (existing) {
                TRY_ASSIGN(mapping, mappingFromRow(*existing));
            }
            mapping.ekEventIdentifier = ekEventIdentifier;
            mapping.googleEventId = googleEventId;
            mapping.lastSynchronizedDate = clock();
            SqlRow row = mappingRow(mapping);
            // googleCalendarId is put in the row only when one is given. saveEventMapping passes
            // none, so its row carries no such column.
            if (googleCalendarId)
                row.insert(QStringLiteral("googleCalendarId"), *googleCalendarId);
            // An id exists only when a matching row was found with a valid id. Such a row is
            // updated by that id; otherwise a new row is inserted.
            if (mapping.id) {
                TRY(connection.update(mappingTable, QStringLiteral("id"), row));
                return {};
            }
            TRY(connection.insert(mappingTable, row));
            return {};
        });
    };
    client.saveEventMapping
        = [saveMapping](const QString &ekEventIdentifier, const QString &googleEventId) {
              return saveMapping(ekEventIdentifier, googleEventId, std::nullopt);
          };
    client.saveCalendarEventMapping
        = [saveMapping](const QString &ekEventIdentifier, const QString &googleEventId,
              const QString &googleCalendarId) {
              return saveMapping(ekEventIdentifier, googleEventId, googleCalendarId);
          };
    // A row with a NULL googleCalendarId never matches `= ?`, so mappings saved without a calendar
    // are not listed.
    client.eventMappingsOfCalendar = [database](const QString &googleCalendarId) {
        return readRows(database,
            mappingsWhere(QStringLiteral("googleCalendarId"), googleCalendarId), mappingFromRow);
    };
    client.deleteEventMapping = [database](const QString &googleEventId) {
        return database->dbWriter().write([&](SqliteConnection &connection) {
            return connection.deleteWhere(
                mappingTable, QStringLiteral("googleEventId"), googleEventId);
        });
    };
    client.retrieveEventMapping = [database](const QString &googleEventId) {
        // googleEventId is unique: one row at most.
        return readRows(
            database, mappingsWhere(QStringLiteral("googleEventId"), googleEventId), mappingFromRow)
            .map([](const QList<EventMapping> &mappings) {
                // The first matching row is returned, and an empty list gives no mapping.
                return mappings.isEmpty() ? std::nullopt : std::optional(mappings.first());
            });
    };
    client.syncToken = [database](const QString &calendarId) {
        return database->dbWriter().read(
            [&](SqliteConnection &connection) -> Result<std::optional<QString>> {
                TRY_ASSIGN(const auto row,
                    connection.fetchOne(tokenTable, QStringLiteral("calendarId"), calendarId));
                if (!row)
                    return std::optional<QString>();
                // A row that exists yields its token column as text.
                return std::optional<QString>(row->value(QStringLiteral("token")).toString());
            });
    };
    client.storeSyncToken = [database](const QString &calendarId, const QString &token) {
        return database->dbWriter().write([&](SqliteConnection &connection) {
            // The save is keyed on calendarId, so storing again replaces that calendar's token.
            return connection.save(tokenTable, QStringLiteral("calendarId"),
                {{QStringLiteral("calendarId"), calendarId}, {QStringLiteral("token"), token}});
        });
    };
    client.deleteSyncToken = [database](const QString &calendarId) {
        return database->dbWriter().write([&](SqliteConnection &connection) {
            return connection.deleteWhere(tokenTable, QStringLiteral("calendarId"), calendarId);
        });
    };
    client.deleteAllSyncTokens = [database] {
        return database->dbWriter().write([](SqliteConnection &connection) {
            return connection.run(QStringLiteral("DELETE FROM ") + quotedIdentifier(tokenTable));
        });
    };
    // The save is keyed on googleEventId, so a newer failure of the same event replaces its entry.
    client.storePendingCopy = [database](const PendingCopy &pending) {
        return database->dbWriter().write([&](SqliteConnection &connection) {
            return connection.save(
                journalTable, QStringLiteral("googleEventId"), pendingRow(pending));
        });
    };
    client.pendingCopies = [database] {
        return readRows(
            database,
            [](SqliteConnection &connection) { return connection.fetchAll(journalTable); },
            pendingFromRow);
    };
    client.deletePendingCopy = [database](const QString &googleEventId) {
        return database->dbWriter().write([&](SqliteConnection &connection) {
            return connection.deleteWhere(
                journalTable, QStringLiteral("googleEventId"), googleEventId);
        });
    };
    client.deleteAllPendingCopies = [database]() -> VoidResult {
        // The checkpoint runs only after the delete succeeds; a failed delete returns its error
        // and skips it.
        TRY(database->dbWriter().write([](SqliteConnection &connection) {
            return connection.run(QStringLiteral("DELETE FROM ") + quotedIdentifier(journalTable));
        }));
        // The rows held event texts: the log's copies of their pages go too.
        return database->dbWriter().checkpoint();
    };
    // Both steps run in the same write. The upsert changes only keepUntil on a conflict, so a mark
    // stored again keeps its snooze columns.
    client.storeReminderMark = [database](const ReminderMark &mark, const QDateTime &now) {
        return database->dbWriter().write([&](SqliteConnection &connection) -> VoidResult {
            TRY(forgetEnded(connection, now));
            // A mark stored again keeps the snooze it may carry.
            return connection.run(
                QStringLiteral("INSERT INTO %1 "
                               "(\"eventId\", \"reminderAt\", \"keepUntil\") "
                               "VALUES (?, ?, ?) "
                               "ON CONFLICT (\"eventId\", \"reminderAt\") "
                               "DO UPDATE SET \"keepUntil\" = excluded.\"keepUntil\"")
                    .arg(quotedIdentifier(markTable)),
                {mark.eventId, mark.reminderAt, mark.keepUntil});
        });
    };
    // Any row for the exact pair gives true. The pair must match reminderAt exactly, not merely
    // fall near it.
    client.hasReminderMark = [database](const QString &eventId, const QDateTime &reminderAt) {
        return database->dbWriter().read([&](SqliteConnection &connection) -> Result<bool> {
            TRY_ASSIGN(const QList<SqlRow> rows,
                connection.query(QStringLiteral("SELECT 1 FROM %1 WHERE \"eventId\" = ? AND "
                                                "\"reminderAt\" = ?")
                                     .arg(quotedIdentifier(markTable)),
                    {eventId, reminderAt}));
            return !rows.isEmpty();
        });
    };
    // The steps run in this order: forget ended marks, clear every snooze of the event, then
    // upsert this mark with its snooze. Clearing first means only the (eventId, reminderAt) row
    // just written carries a snoozedUntil for the event.
    client.storeSnooze = [database](const ReminderMark &mark, const QDateTime &until,
                             SnoozeKind kind, const std::optional<OccurrenceNames> &occurrence,
                             const QDateTime &now) {
        return database->dbWriter().write([&](SqliteConnection &connection) -> VoidResult {
            TRY(forgetEnded(connection, now));
            TRY(clearSnooze(connection, mark.eventId));
            // A day goes to its own column, its instant's stays empty: a build before this one
            // then finds the snooze by id rather than by the instant of a day in one zone.
            const auto columns = [](const std::optional<RuleStart> &start) {
                std::pair<QVariant, QVariant> dayAndMoment;
                if (!start)
                    return dayAndMoment;
                if (const QDate *day = std::get_if<QDate>(&*start))
                    dayAndMoment.first = day->toString(Qt::ISODate);
                else
                    dayAndMoment.second = std::get<QDateTime>(*start);
                return dayAndMoment;
            };
            // originalStart is always present in an occurrence, while seriesStart is optional and
            // may leave both series columns empty.
            const auto [originalDay, originalMoment]
                = columns(occurrence ? std::optional(occurrence->originalStart) : std::nullopt);
            const auto [seriesDay, seriesMoment]
                = columns(occurrence ? occurrence->seriesStart : std::nullopt);
            return connection.run(
                QStringLiteral("INSERT INTO %1 (\"eventId\", \"reminderAt\", \"keepUntil\", "
                               "\"snoozedUntil\", \"snoozedUntilStart\", \"snoozedSeriesStart\", "
                               "\"snoozedSeriesId\", \"snoozedOriginalStart\", \"snoozedAllDay\", "
                               "\"snoozedOriginalDay\", \"snoozedSeriesDay\") "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                               "ON CONFLICT (\"eventId\", \"reminderAt\") "
                               "DO UPDATE SET \"keepUntil\" = excluded.\"keepUntil\", "
                               "\"snoozedUntil\" = excluded.\"snoozedUntil\", "
                               "\"snoozedUntilStart\" = excluded.\"snoozedUntilStart\", "
                               "\"snoozedSeriesStart\" = excluded.\"snoozedSeriesStart\", "
                               "\"snoozedSeriesId\" = excluded.\"snoozedSeriesId\", "
                               "\"snoozedOriginalStart\" = excluded.\"snoozedOriginalStart\", "
                               "\"snoozedAllDay\" = excluded.\"snoozedAllDay\", "
                               "\"snoozedOriginalDay\" = excluded.\"snoozedOriginalDay\", "
                               "\"snoozedSeriesDay\" = excluded.\"snoozedSeriesDay\"")
                    .arg(quotedIdentifier(markTable)),
                {mark.eventId, mark.reminderAt, mark.keepUntil, until,
                    kind == SnoozeKind::untilStart, seriesMoment,
                    occurrence ? QVariant(occurrence->seriesId) : QVariant(), originalMoment,
                    occurrence && occurrence->isAllDay(), originalDay, seriesDay});
        });
    };
    // Only snoozedUntil is cleared; the mark rows remain, so hasReminderMark still finds them.
    client.deleteSnooze = [database](const QString &eventId) {
        return database->dbWriter().write(
            [&](SqliteConnection &connection) { return clearSnooze(connection, eventId); });
    };
    // `now` is captured by reference. This holds up because readRows runs the fetch before this
    // call returns.
    client.snoozes = [database](const QDateTime &now) {
        return readRows(
            database,
            [&now](SqliteConnection &connection) {
                return connection.query(
                    QStringLiteral("SELECT \"eventId\", \"reminderAt\", \"snoozedUntil\", "
                                   "\"snoozedUntilStart\", \"snoozedSeriesStart\", "
                                   "\"snoozedSeriesId\", \"snoozedOriginalStart\", "
                                   "\"snoozedAllDay\", \"snoozedOriginalDay\", "
                                   "\"snoozedSeriesDay\", \"keepUntil\" FROM %1 "
                                   "WHERE \"snoozedUntil\" IS NOT NULL AND \"keepUntil\" >= ?")
                        .arg(quotedIdentifier(markTable)),
                    {now});
            },
            snoozeFromRow);
    };
    // Every mark row goes, and with it every snooze, since snoozes live only in mark rows.
    client.deleteAllReminderMarks = [database] {
        return database->dbWriter().write([](SqliteConnection &connection) {
            return connection.run(QStringLiteral("DELETE FROM ") + quotedIdentifier(markTable));
        });
    };
    return client;
}

DatabaseClient DatabaseClient::liveValue()
{
    // Wraps the shared database with the default system clock.
    return over(AppDatabase::shared());
}

DatabaseClient DatabaseClient::testValue()
{
    // The folder and the database are function statics: made on the first call and reused by every
    // later call in the process. QTemporaryDir removes the folder when it is destroyed at normal
    // exit.
    static QTemporaryDir folder;
    static const std::shared_ptr<AppDatabase> database = [] {
        auto opened = AppDatabase::open(QDir(folder.path()).filePath(QStringLiteral("db.sqlite")));
        // qFatal stops the process with the open error's message.
        if (!opened)
            qFatal(
                "The test database cannot be opened: %s", qUtf8Printable(opened.error().message));
        return *opened;
    }();
    return over(database);
}

} // namespace tolvo
