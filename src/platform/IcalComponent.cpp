#include "platform/IcalComponent.h"

#include <QByteArrayList>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

#include <utility>

#include <libical/ical.h>

namespace tolvo {

namespace {
void configureLibical()
{
    static const bool configured = [] {
        // A malformed file must come back as an error value, never abort the process.
        icalerror_set_errors_are_fatal(0);
        // Parameters it has no name for (IANA ones) stay on their property.
        ical_set_unknown_token_handling_setting(ICAL_ASSUME_IANA_TOKEN);
        return true;
    }();
    Q_UNUSED(configured);
}

// libical drops components it does not model (X- ones, RFC 9073's VLOCATION), turns properties
// whose name it does not know into X-LIC-ERROR lines, and rewrites X- properties (it unescapes
// their commas and drops their VALUE). Before parsing, each such line is hidden in a property
// of our own that it keeps untouched, and each such component in a holder component that keeps
// its place among its siblings; the text written puts back what the other program wrote.
const QByteArray keptLine = QByteArrayLiteral("X-TOLVO-KEPT");
const QByteArray keptComponent = QByteArrayLiteral("X-TOLVO-KEPT-COMPONENT");
// A component libical models that calendar files do not hold and that nothing here reads.
const QByteArray holder = QByteArrayLiteral("VQUERY");

// A text whose lines end in CR alone with CRLF: libical reads such lines, but cuts those longer
// than its buffer in two and loses a character between them.
QByteArray withLineFeeds(const QByteArray &text)
{
    if (text.contains('\n') || !text.contains('\r'))
        return text;
    return QByteArray(text).replace('\r', "\r\n");
}

// Calls `take(written, unfolded)` for each content line of a text of LF (or CRLF) lines, split
// where libical splits them; a line that starts with a space or tab continues the one before.
// `written` keeps the line ends inside a folded line.
template<typename Take> void forEachContentLine(const QByteArray &text, Take take)
{
    QByteArray unfolded; // of a folded line; the others are their own unfolded form
    qsizetype lineStart = -1;
    qsizetype lineEnd = 0;
    bool folded = false;
    const auto flush = [&] {
        if (lineStart < 0)
            return;
        const QByteArrayView written(text.constData() + lineStart, lineEnd - lineStart);
        QByteArrayView whole = folded ? QByteArrayView(unfolded) : written;
        if (lineStart == 0 && whole.startsWith("\xEF\xBB\xBF"))
            whole = whole.sliced(3); // libical skips a byte order mark
        take(written, whole);
    };
    for (qsizetype position = 0; position < text.size();) {
        qsizetype next = text.indexOf('\n', position);
        if (next < 0)
            next = text.size();
        qsizetype stop = next;
        if (stop > position && text.at(stop - 1) == '\r')
            --stop;
        const QByteArrayView physical(text.constData() + position, stop - position);
        if (lineStart >= 0 && (physical.startsWith(' ') || physical.startsWith('\t'))) {
            if (!folded)
                unfolded = QByteArray(text.constData() + lineStart, lineEnd - lineStart);
            folded = true;
            unfolded += physical.sliced(1);
        } else {
            flush();
            lineStart = position;
            folded = false;
        }
        lineEnd = stop;
        position = next + 1;
    }
    flush();
}

// Where the content line `written` of `text` ends with its line end.
qsizetype afterLine(const QByteArray &text, QByteArrayView written)
{
    qsizetype next = written.data() - text.constData() + written.size();
    if (next < text.size() && text.at(next) == '\r')
        ++next;
    if (next < text.size() && text.at(next) == '\n')
        ++next;
    return next;
}

// What precedes the first ';' or ':' (a property name, BEGIN or END), as libical reads it.
QByteArrayView nameOf(QByteArrayView line)
{
    qsizetype end = 0;
    while (end < line.size() && line.at(end) != ';' && line.at(end) != ':')
        ++end;
    return line.first(end);
}

// The value after the first ':', up to a ';' or ',' as libical reads a component's name.
QByteArrayView valueOf(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return {};
    qsizetype end = colon + 1;
    while (end < line.size() && line.at(end) != ';' && line.at(end) != ',')
        ++end;
    return line.sliced(colon + 1, end - colon - 1);
}

bool named(QByteArrayView line, QByteArrayView name)
{
    const QByteArrayView own = nameOf(line);
    return qstrnicmp(own.data(), own.size(), name.data(), name.size()) == 0;
}

// A content line as the other program wrote it, hidden from libical.
QByteArray hidden(QByteArrayView written)
{
    QByteArrayList lines = written.toByteArray().split('\n');
    for (QByteArray &physical : lines) {
        if (physical.endsWith('\r'))
            physical.chop(1);
    }
    return keptLine + ':' + lines.join("\r\n").toBase64() + "\r\n";
}

bool modelsComponent(QByteArrayView name)
{
    // libical takes a name that begins with one it knows for that one ("VALARMS" as "VALARM"):
    // only the whole name counts.
    const icalcomponent_kind kind = icalcomponent_string_to_kind(name.toByteArray().constData());
    if (kind == ICAL_NO_COMPONENT || kind == ICAL_X_COMPONENT)
        return false;
    const char *known = icalcomponent_kind_to_string(kind);
    return known && qstrnicmp(known, qstrlen(known), name.data(), name.size()) == 0;
}

// The properties libical has a name for, in upper case (it compares names case-blind), with the
// kind of value each takes unless a VALUE parameter names another. X-LIC-ERROR is libical's own
// mark for a line it could not read: one in a file is another program's line like any unknown.
const QHash<QByteArray, icalvalue_kind> &modelledProperties()
{
    static const QHash<QByteArray, icalvalue_kind> names = [] {
        QHash<QByteArray, icalvalue_kind> result;
        for (int kind = ICAL_ANY_PROPERTY + 1; kind < 1000; ++kind) {
            if (kind == ICAL_X_PROPERTY || kind == ICAL_NO_PROPERTY
                || kind == ICAL_XLICERROR_PROPERTY)
                continue;
            const char *name = icalproperty_kind_to_string(icalproperty_kind(kind));
            if (name && *name)
                result.insert(QByteArray(name).toUpper(),
                    icalproperty_kind_to_value_kind(icalproperty_kind(kind)));
        }
        return result;
    }();
    return names;
}

// The kind of value of a property libical models; nothing for one it does not.
std::optional<icalvalue_kind> modelledValue(QByteArrayView name)
{
    char upper[32]; // longer than any name libical has
    if (name.size() > qsizetype(sizeof upper))
        return std::nullopt;
    for (qsizetype index = 0; index < name.size(); ++index) {
        const char c = name.at(index);
        upper[index] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    const auto &names = modelledProperties();
    const auto found = names.constFind(QByteArray::fromRawData(upper, name.size()));
    if (found == names.cend())
        return std::nullopt;
    return *found;
}

// Where the value of a content line begins, after the ':' that ends its name and parameters;
// -1 when the line is not `name *(";" param) ":" value` with each parameter value plain or
// whole quoted strings. libical drops such a line, or reads the rest of it as its value. (A
// list of quoted values it reads as the first alone: what it reads of the line is right, and
// the line is written back as it was unless a save writes it.) `parameters`: where each
// parameter stands, from its ';'.
qsizetype valueStart(
    QByteArrayView line, QList<std::pair<qsizetype, qsizetype>> *parameters = nullptr)
{
    const auto endsPart = [](char c) { return c == ';' || c == ':' || c == ',' || c == '"'; };
    qsizetype at = nameOf(line).size();
    while (at < line.size() && line.at(at) == ';') {
        const qsizetype parameterStart = at;
        const qsizetype parameterName = ++at;
        while (at < line.size() && line.at(at) != '=' && !endsPart(line.at(at)))
            ++at;
        if (at == parameterName || at == line.size() || line.at(at) != '=')
            return -1;
        do {
            ++at; // past the '=' or ','
            if (at < line.size() && line.at(at) == '"') {
                const qsizetype close = line.indexOf('"', at + 1);
                if (close < 0)
                    return -1;
                at = close + 1;
            } else {
                while (at < line.size() && !endsPart(line.at(at)))
                    ++at;
            }
        } while (at < line.size() && line.at(at) == ',');
        if (at == line.size() || (line.at(at) != ';' && line.at(at) != ':'))
            return -1;
        if (parameters)
            parameters->append({parameterStart, at});
    }
    if (at == line.size() || line.at(at) != ':')
        return -1;
    return at + 1;
}

bool allDigits(QByteArrayView text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether libical reads a value of this kind as written. It reads the first digits of an integer
// or an offset and the first parts of a duration and drops the rest ("high" as 0, "PT1H30" as
// PT1H), where it refuses other values that do not parse.
bool readsAsWritten(icalvalue_kind kind, QByteArrayView value)
{
    switch (kind) {
    case ICAL_INTEGER_VALUE: {
        const QByteArrayView digits
            = value.startsWith('+') || value.startsWith('-') ? value.sliced(1) : value;
        bool fits = false;
        value.toByteArray().toInt(&fits);
        return allDigits(digits) && fits;
    }
    case ICAL_UTCOFFSET_VALUE: {
        if (!(value.size() == 5 || value.size() == 7) || !(value[0] == '+' || value[0] == '-')
            || !allDigits(value.sliced(1)))
            return false;
        const auto field
            = [&](qsizetype at) { return (value[at] - '0') * 10 + value[at + 1] - '0'; };
        return field(1) < 24 && field(3) < 60 && (value.size() == 5 || field(5) < 60);
    }
    case ICAL_DURATION_VALUE: {
        static const QRegularExpression duration(
            QStringLiteral("^[+-]?P(\\d+W|\\d+D(T(\\d+H(\\d+M(\\d+S)?)?|\\d+M(\\d+S)?|\\d+S))?"
                           "|T(\\d+H(\\d+M(\\d+S)?)?|\\d+M(\\d+S)?|\\d+S))$"),
            QRegularExpression::CaseInsensitiveOption);
        return duration.match(QString::fromLatin1(value)).hasMatch();
    }
    default: return true;
    }
}

// Whether libical reads a property line it has a name for otherwise than it is written.
// `askLibical`: whether to let libical read the line on its own too, to find values it refuses.
bool misread(QByteArrayView line, icalvalue_kind kind, bool askLibical)
{
    const qsizetype start = valueStart(line);
    if (start < 0)
        return true;
    const bool valueNamed = line.sliced(0, start).toByteArray().toUpper().contains(";VALUE=");
    // Spaces and tabs around a value are no part of it to libical.
    if (!valueNamed && !readsAsWritten(kind, line.sliced(start).trimmed()))
        return true;
    if (!askLibical)
        return false;
    icalproperty *property = icalproperty_new_from_string(line.toByteArray().constData());
    const bool refused = !property || icalproperty_isa(property) == ICAL_XLICERROR_PROPERTY
        || icalproperty_get_first_parameter(property, ICAL_XLICERRORTYPE_PARAMETER);
    if (property)
        icalproperty_free(property);
    return refused;
}

// Where the components begin that have no end.
QSet<qsizetype> unendedComponents(const QByteArray &text)
{
    QList<qsizetype> open;
    forEachContentLine(text, [&](QByteArrayView written, QByteArrayView line) {
        if (named(line, "BEGIN"))
            open.append(written.data() - text.constData());
        else if (named(line, "END") && !open.isEmpty())
            open.removeLast();
    });
    return QSet<qsizetype>(open.cbegin(), open.cend());
}

// The text with what libical would lose hidden; the text itself when there is none.
// `askLibical`: whether libical is asked about each property line it has a name for (slower; for
// a text where it refused some). `unended`: where components begin that have no end, which are
// left to libical.
QByteArray hideUnmodelled(
    const QByteArray &text, bool askLibical, const QSet<qsizetype> &unended = {})
{
    QByteArray result; // up to `copied`, from where the text goes on as it is
    qsizetype copied = 0;
    // Puts `replacement` in the place of a whole line with its line end.
    const auto replaceLine = [&](QByteArrayView written, const QByteArray &replacement) {
        const qsizetype start = written.data() - text.constData();
        const qsizetype next = afterLine(text, written);
        result += QByteArrayView(text).sliced(copied, start - copied);
        result += replacement;
        copied = next;
    };
    int keptDepth = 0; // inside a component kept as written
    forEachContentLine(text, [&](QByteArrayView written, QByteArrayView line) {
        const bool begins = named(line, "BEGIN");
        const bool ends = named(line, "END");
        if (keptDepth > 0) {
            keptDepth += begins ? 1 : ends ? -1 : 0;
            replaceLine(written,
                hidden(written) + (keptDepth == 0 ? "END:" + holder + "\r\n" : QByteArray()));
            return;
        }
        const qsizetype start = written.data() - text.constData();
        if (begins && !modelsComponent(valueOf(line)) && !unended.contains(start)) {
            replaceLine(
                written, "BEGIN:" + holder + "\r\n" + keptComponent + ":1\r\n" + hidden(written));
            keptDepth = 1;
            return;
        }
        if (begins || ends || line.isEmpty())
            return;
        // Outside any component libical skips a property line, and the line hiding it alike.
        const QByteArrayView name = nameOf(line);
        const auto kind = modelledValue(name);
        // A line without a name or value is one libical refuses too, if it takes the text at all.
        if (kind ? misread(line, *kind, askLibical)
                 : askLibical || (!name.isEmpty() && name.size() < line.size()))
            replaceLine(written, hidden(written));
    });
    if (keptDepth > 0)
        return unended.isEmpty() ? hideUnmodelled(text, askLibical, unendedComponents(text)) : text;
    if (copied == 0)
        return text;
    result += QByteArrayView(text).sliced(copied);
    return result;
}

// Whether libical marked something in the tree as unreadable.
bool holdsReadErrors(icalcomponent *component)
{
    if (icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY))
        return true;
    for (icalcomponent *child = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
         child; child = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        if (holdsReadErrors(child))
            return true;
    }
    return false;
}

// libical's text with what `hideUnmodelled` hid put back as it was written.
QByteArray restoreUnmodelled(const QByteArray &text)
{
    if (!text.contains(keptLine))
        return text;
    QByteArray result;
    result.reserve(text.size());
    QByteArrayView holderStart; // a holder's BEGIN line, until the next line shows it is ours
    bool inHolder = false;
    forEachContentLine(text, [&](QByteArrayView written, QByteArrayView line) {
        if (!holderStart.isNull()) {
            const QByteArrayView begin = std::exchange(holderStart, QByteArrayView());
            if (named(line, keptComponent)) {
                inHolder = true;
                return;
            }
            result += begin;
            result += "\r\n";
        }
        if (named(line, keptLine)) {
            const QByteArrayView value = line.sliced(line.indexOf(':') + 1);
            result += QByteArray::fromBase64(value.toByteArray()) + "\r\n";
        } else if (named(line, "BEGIN") && valueOf(line) == holder) {
            holderStart = written;
        } else if (inHolder && named(line, "END")) {
            inHolder = false;
        } else {
            result += written;
            result += "\r\n";
        }
    });
    return result;
}

icalcomponent *newCalendarComponent()
{
    icalcomponent *calendar = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
    icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar, icalproperty_new_prodid("-//Tolvo//Tolvo//EN"));
    return calendar;
}

// Components that stand without a calendar (a file of bare VEVENTs: libical puts several
// under a root of its own, XROOT, that no reader knows) join the file's calendar, or a new
// one. A file of several calendars stays as it is.
icalcomponent *inOneCalendar(icalcomponent *root)
{
    const icalcomponent_kind kind = icalcomponent_isa(root);
    if (kind == ICAL_VCALENDAR_COMPONENT)
        return root;
    if (kind != ICAL_XROOT_COMPONENT) {
        icalcomponent *calendar = newCalendarComponent();
        icalcomponent_add_component(calendar, root);
        return calendar;
    }
    QList<icalcomponent *> children;
    icalcomponent *calendar = nullptr;
    for (icalcomponent *child = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); child;
         child = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
        if (icalcomponent_isa(child) != ICAL_VCALENDAR_COMPONENT)
            children.append(child);
        else if (calendar)
            return root;
        else
            calendar = child;
    }
    if (calendar)
        icalcomponent_remove_component(root, calendar);
    else
        calendar = newCalendarComponent();
    for (icalcomponent *child : std::as_const(children)) {
        icalcomponent_remove_component(root, child);
        icalcomponent_add_component(calendar, child);
    }
    icalcomponent_free(root);
    return calendar;
}

QByteArray libicalText(icalcomponent *component)
{
    char *text = icalcomponent_as_ical_string_r(component);
    if (!text)
        return {};
    QByteArray copy(text);
    icalmemory_free_buffer(text);
    return copy;
}

// A content line with its folds taken out.
QByteArray unfolded(QByteArrayView written)
{
    QByteArray line = written.toByteArray();
    for (const char *fold : {"\r\n ", "\r\n\t", "\n ", "\n\t"})
        line.replace(fold, "");
    return line;
}

// The name of a property line, as names are compared (case-blind, whatever folds split it).
QByteArray nameKey(QByteArrayView written)
{
    return nameOf(unfolded(written)).toByteArray().toUpper();
}

// The line another program wrote that the property hides, or nothing for one libical read.
std::optional<QByteArray> keptText(icalproperty *property)
{
    if (icalproperty_isa(property) != ICAL_X_PROPERTY)
        return std::nullopt;
    const char *name = icalproperty_get_x_name(property);
    const char *value = icalproperty_get_x(property);
    if (!name || !value || qstricmp(name, keptLine.constData()) != 0)
        return std::nullopt;
    return QByteArray::fromBase64(QByteArray(value));
}

bool isHolder(icalcomponent *component)
{
    if (icalcomponent_isa(component) != ICAL_VQUERY_COMPONENT)
        return false;
    icalproperty *first = icalcomponent_get_first_property(component, ICAL_X_PROPERTY);
    const char *name = first ? icalproperty_get_x_name(first) : nullptr;
    return name && qstricmp(name, keptComponent.constData()) == 0;
}

QList<icalcomponent *> childrenOf(icalcomponent *component)
{
    QList<icalcomponent *> result;
    for (icalcomponent *child = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
         child; child = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
        result.append(child);
    return result;
}

// A content line without its line end.
QByteArray withoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// A property line as libical writes it once read: two texts of one line (in another case, with
// other quotes or folds) compare alike.
QByteArray propertyLine(icalproperty *property)
{
    char *text = icalproperty_as_ical_string_r(property);
    if (!text)
        return {};
    QByteArray line = withoutLineEnd(unfolded(QByteArrayView(text)));
    icalmemory_free_buffer(text);
    return line;
}

QByteArray asLibicalWrites(QByteArrayView written)
{
    QByteArray line = withoutLineEnd(unfolded(written));
    icalproperty *property = icalproperty_new_from_string(line.constData());
    if (!property)
        return line;
    line = propertyLine(property);
    icalproperty_free(property);
    return line;
}

// A content line (without its line end) folded as libical folds: 75 octets a line, never
// inside a character.
QByteArray folded(QByteArrayView line)
{
    QByteArray out;
    qsizetype width = 0;
    for (qsizetype at = 0; at < line.size();) {
        // A character whole: its first byte and the continuation bytes after it.
        qsizetype end = at + 1;
        while (end < line.size() && (uchar(line.at(end)) & 0xC0) == 0x80)
            ++end;
        if (width + end - at > 75) {
            out += "\r\n ";
            width = 1;
        }
        out += line.sliced(at, end - at);
        width += end - at;
        at = end;
    }
    return out + "\r\n";
}

// libical's line for a property the text wrote as `written`, with each parameter that libical
// writes as it writes that parameter of `written` put back as the text has it: libical quotes
// a list of values (X-ROOMS=north,south) into one value (X-ROOMS="north,south").
QByteArray withWrittenParameters(const QByteArray &line, QByteArrayView written)
{
    const QByteArray ours = withoutLineEnd(unfolded(line));
    const QByteArray theirs = withoutLineEnd(unfolded(written));
    const QByteArray asLibical = asLibicalWrites(theirs);
    using Spans = QList<std::pair<qsizetype, qsizetype>>;
    Spans ourSpans;
    Spans theirSpans;
    Spans libicalSpans;
    const qsizetype value = valueStart(ours, &ourSpans);
    if (value < 0 || valueStart(theirs, &theirSpans) < 0
        || valueStart(asLibical, &libicalSpans) < 0)
        return line;
    const auto parameter = [](QByteArrayView text, std::pair<qsizetype, qsizetype> span) {
        return text.sliced(span.first, span.second - span.first);
    };
    // ";NAME=value": NAME, as compared.
    const auto nameKeyOf = [](QByteArrayView text) {
        return text.sliced(1, text.indexOf('=') - 1).toByteArray().toUpper();
    };
    // The first parameter of the name `like` has, as one of the lines has it.
    const auto named = [&](QByteArrayView text, const Spans &spans, QByteArrayView like) {
        for (const auto &span : spans) {
            const QByteArrayView candidate = parameter(text, span);
            if (nameKeyOf(candidate) == nameKeyOf(like))
                return candidate;
        }
        return QByteArrayView();
    };
    QByteArray result = ours.first(nameOf(ours).size());
    bool restored = false;
    for (const auto &span : std::as_const(ourSpans)) {
        QByteArrayView own = parameter(ours, span);
        const QByteArrayView asWritten = named(theirs, theirSpans, own);
        if (!asWritten.isNull() && named(asLibical, libicalSpans, own) == own && asWritten != own) {
            own = asWritten;
            restored = true;
        }
        result += own;
    }
    if (!restored)
        return line;
    result += QByteArrayView(ours).sliced(value - 1);
    return folded(result);
}

// The properties that tell a component from its siblings of the same kind: an event's (or a
// to-do's, an alarm's) UID and RECURRENCE-ID, a zone's TZID. Siblings alike in these (a zone's
// rules, alarms without UID) are told apart by their order.
QByteArrayList identityNames(QByteArrayView kind)
{
    if (kind == "VTIMEZONE")
        return {QByteArrayLiteral("TZID")};
    return {QByteArrayLiteral("UID"), QByteArrayLiteral("RECURRENCE-ID")};
}

// The name a holder keeps of the component it hides.
QByteArray holderName(icalcomponent *component)
{
    icalproperty *mark = icalcomponent_get_first_property(component, ICAL_X_PROPERTY);
    icalproperty *begin
        = mark ? icalcomponent_get_next_property(component, ICAL_X_PROPERTY) : nullptr;
    const auto written = begin ? keptText(begin) : std::nullopt;
    return written ? valueOf(unfolded(*written)).toByteArray().toUpper() : QByteArray();
}

// What a component of the tree is: its kind and what tells it from its siblings of that kind.
QByteArray componentIdentity(icalcomponent *component)
{
    if (isHolder(component))
        return holderName(component);
    const char *kind = icalcomponent_kind_to_string(icalcomponent_isa(component));
    const QByteArray name = QByteArray(kind ? kind : "").toUpper();
    QByteArray key = name;
    for (const QByteArray &wanted : identityNames(name)) {
        key += '\n';
        for (icalproperty *property
             = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY);
             property; property = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
            if (const auto kept = keptText(property)) {
                if (nameKey(*kept) == wanted) {
                    key += asLibicalWrites(*kept);
                    break;
                }
            } else if (wanted == icalproperty_kind_to_string(icalproperty_isa(property))) {
                key += propertyLine(property);
                break;
            }
        }
    }
    return key;
}

// A stretch of the text read: a content line with its line end (`key` its name), or a
// component (`node`).
struct SourceItem
{
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray key;
    int node = -1;
};

// A component as the text read wrote it, from its BEGIN line to the end of its END line.
struct SourceNode
{
    QByteArray name;
    int parent = -1;
    qsizetype begin = 0;
    qsizetype end = -1;
    SourceItem beginLine;
    SourceItem endLine;
    QList<SourceItem> items; // between the two, in order
    QList<int> children;
};

struct SourceTree
{
    std::vector<SourceNode> nodes;
    QList<int> top;
};

SourceTree sourceTree(const QByteArray &text)
{
    SourceTree tree;
    QList<int> open;
    forEachContentLine(text, [&](QByteArrayView written, QByteArrayView line) {
        // A byte order mark belongs to the text, not to its first component.
        const qsizetype mark
            = written.data() == text.constData() && text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        const qsizetype start = written.data() - text.constData() + mark;
        const qsizetype next = afterLine(text, written);
        const SourceItem item {start, next, nameOf(line).toByteArray().toUpper()};
        if (named(line, "BEGIN")) {
            const int index = int(tree.nodes.size());
            SourceNode node {
                valueOf(line).toByteArray().toUpper(), open.isEmpty() ? -1 : open.last(), start};
            node.beginLine = item;
            tree.nodes.push_back(node);
            if (open.isEmpty()) {
                tree.top.append(index);
            } else {
                tree.nodes[open.last()].children.append(index);
                tree.nodes[open.last()].items.append({start, next, {}, index});
            }
            open.append(index);
        } else if (named(line, "END") && !open.isEmpty()) {
            SourceNode &node = tree.nodes[open.takeLast()];
            node.endLine = item;
            node.end = next;
        } else if (!open.isEmpty()) {
            tree.nodes[open.last()].items.append(item);
        }
    });
    // A component without an end runs to the end of the text, as libical reads it.
    for (const int index : std::as_const(open)) {
        SourceNode &node = tree.nodes[std::size_t(index)];
        node.end = text.size();
        node.endLine = {text.size(), text.size(), {}};
    }
    return tree;
}
} // namespace

// The tree as it was when its source was kept: a copy of each component, and where the text
// wrote it. Each component is found in the text by what it is, not by where libical put it:
// libical moves some (a zone written after the events goes before them, components written
// outside a calendar join one) and may order others as it likes.
struct IcalComponent::Baseline
{
    struct Twin
    {
        icalcomponent *copy = nullptr;
        int node = -1;
    };

    SourceTree tree;
    icalcomponent *pristine = nullptr;
    QHash<icalcomponent *, Twin> twins; // by component of the tree
    QByteArray lineEnd; // the text's own
    int calendar = -1; // the calendar the root stands for; -1 when libical made the root
    QList<int> bare; // components written outside any calendar, which the root now holds
    std::vector<QByteArray> identities; // of each component the text wrote, by node

    Baseline() = default;
    Baseline(const Baseline &) = delete;
    Baseline &operator=(const Baseline &) = delete;
    ~Baseline()
    {
        if (pristine)
            icalcomponent_free(pristine);
    }

    // What the text wrote at `index`, as `componentIdentity` tells components of the tree.
    QByteArray nodeIdentity(const QByteArray &source, int index) const
    {
        const SourceNode &node = tree.nodes[std::size_t(index)];
        QByteArray key = node.name;
        if (!modelsComponent(node.name))
            return key;
        for (const QByteArray &wanted : identityNames(node.name)) {
            key += '\n';
            for (const SourceItem &item : node.items) {
                if (item.node < 0 && item.key == wanted) {
                    key += asLibicalWrites(
                        QByteArrayView(source).sliced(item.begin, item.end - item.begin));
                    break;
                }
            }
        }
        return key;
    }

    // Pairs each of `components` and theirs with the first of `nodes` that is the same
    // component and not yet taken.
    void match(const QList<icalcomponent *> &components, const QList<int> &nodes,
        QHash<icalcomponent *, int> &pairs) const
    {
        QHash<QByteArray, QList<int>> byIdentity;
        for (const int node : nodes)
            byIdentity[identities[std::size_t(node)]].append(node);
        for (icalcomponent *component : components) {
            QList<int> &same = byIdentity[componentIdentity(component)];
            if (same.isEmpty())
                continue;
            const int node = same.takeFirst();
            pairs.insert(component, node);
            match(childrenOf(component), tree.nodes[std::size_t(node)].children, pairs);
        }
    }

    // Where the text wrote each component of the tree `root`. The root is a calendar it wrote,
    // one libical made for components the text wrote bare, or libical's XROOT of several
    // calendars.
    QHash<icalcomponent *, int> placed(icalcomponent *root) const
    {
        QHash<icalcomponent *, int> pairs;
        if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT) {
            match(childrenOf(root), tree.top, pairs);
            return pairs;
        }
        QList<int> nodes = bare;
        if (calendar >= 0) {
            pairs.insert(root, calendar);
            nodes = tree.nodes[std::size_t(calendar)].children + bare;
        }
        match(childrenOf(root), nodes, pairs);
        return pairs;
    }

    // In the text's line ends.
    QByteArray ownLines(QByteArray text) const
    {
        if (lineEnd != "\r\n")
            text.replace("\r\n", lineEnd);
        return text;
    }

    // A component the text did not have, as libical writes it.
    QByteArray newText(icalcomponent *component) const
    {
        return ownLines(restoreUnmodelled(libicalText(component)));
    }

    // The property as written: as the text had it when it was kept aside, else as libical
    // writes it; and its name as compared.
    std::pair<QByteArray, QByteArray> propertyText(icalproperty *property) const
    {
        if (const auto kept = keptText(property))
            return {nameKey(*kept), ownLines(*kept + "\r\n")};
        char *text = icalproperty_as_ical_string_r(property);
        QByteArray line = text ? QByteArray(text) : QByteArray();
        if (text)
            icalmemory_free_buffer(text);
        return {nameOf(unfolded(line)).toByteArray().toUpper(), ownLines(line)};
    }

    // The properties of a component by name, in order; the names in order and how many
    // properties have each.
    QHash<QByteArray, QByteArray> propertiesOf(icalcomponent *component,
        QByteArrayList *names = nullptr, QHash<QByteArray, int> *counts = nullptr) const
    {
        QHash<QByteArray, QByteArray> result;
        for (icalproperty *property
             = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY);
             property; property = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
            auto [key, text] = propertyText(property);
            if (names && !result.contains(key))
                names->append(key);
            if (counts)
                ++(*counts)[key];
            result[key] += text;
        }
        return result;
    }

    void splice(const QByteArray &source, icalcomponent *own, QByteArray &out) const
    {
        const Twin twin = twins.value(own);
        const SourceNode &node = tree.nodes[std::size_t(twin.node)];
        const auto bytes = [&](qsizetype from, qsizetype to) {
            return QByteArrayView(source).sliced(from, to - from);
        };
        // The calendar takes in the components written bare beside it.
        const bool takesBare = twin.node == calendar && !bare.isEmpty();
        if (isHolder(own) || (!takesBare && libicalText(own) == libicalText(twin.copy))) {
            out += bytes(node.begin, node.end);
            return;
        }
        QByteArrayList names;
        QHash<QByteArray, int> counts;
        const QHash<QByteArray, QByteArray> now = propertiesOf(own, &names, &counts);
        const QHash<QByteArray, QByteArray> before = propertiesOf(twin.copy);
        QSet<QByteArray> changed;
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (before.value(it.key()) != it.value())
                changed.insert(it.key());
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (!now.contains(it.key()))
                changed.insert(it.key());
        }
        QHash<int, icalcomponent *> kept;
        QList<icalcomponent *> added;
        for (icalcomponent *child : childrenOf(own)) {
            const auto found = twins.constFind(child);
            if (found != twins.cend()
                && (tree.nodes[std::size_t(found->node)].parent == twin.node
                    || (takesBare && tree.nodes[std::size_t(found->node)].parent < 0
                        && found->node != calendar)))
                kept.insert(found->node, child);
            else
                added.append(child);
        }
        // The text's line of each property it wrote once, to take the parameters from.
        QHash<QByteArray, QByteArrayView> once;
        QSet<QByteArray> several;
        for (const SourceItem &item : node.items) {
            if (item.node >= 0 || several.contains(item.key))
                continue;
            if (once.contains(item.key)) {
                once.remove(item.key);
                several.insert(item.key);
            } else {
                once.insert(item.key, bytes(item.begin, item.end));
            }
        }
        QSet<QByteArray> written;
        const auto write = [&](const QByteArray &key) {
            if (!written.contains(key)) {
                const auto line = once.constFind(key);
                out += line != once.cend() && counts.value(key) == 1
                    ? ownLines(withWrittenParameters(now.value(key), *line))
                    : now.value(key);
            }
            written.insert(key);
        };
        // Properties the text did not have go after those it had, before the components.
        bool newWritten = false;
        const auto writeNew = [&] {
            if (std::exchange(newWritten, true))
                return;
            for (const QByteArray &key : std::as_const(names)) {
                if (changed.contains(key))
                    write(key);
            }
        };
        out += bytes(node.beginLine.begin, node.beginLine.end);
        for (const SourceItem &item : node.items) {
            if (item.node >= 0) {
                writeNew();
                if (icalcomponent *child = kept.value(item.node))
                    splice(source, child, out);
            } else if (changed.contains(item.key)) {
                write(item.key);
            } else {
                out += bytes(item.begin, item.end);
            }
        }
        writeNew();
        if (takesBare) {
            for (const int index : bare) {
                if (icalcomponent *child = kept.value(index))
                    splice(source, child, out);
            }
        }
        for (icalcomponent *child : std::as_const(added))
            out += newText(child);
        out += bytes(node.endLine.begin, node.endLine.end);
    }

    // The text with what changed since written anew. Components written bare stand in a
    // calendar: libical's own, which no reader knows, when the text wrote none.
    QByteArray spliced(const QByteArray &source, icalcomponent *root) const
    {
        QHash<int, icalcomponent *> tops; // the components of the text that still stand
        QList<icalcomponent *> added;
        QByteArray head;
        QByteArray tail;
        if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT || calendar < 0) {
            for (icalcomponent *component : childrenOf(root)) {
                const auto found = twins.constFind(component);
                if (found != twins.cend() && tree.nodes[std::size_t(found->node)].parent < 0)
                    tops.insert(found->node, component);
                else
                    added.append(component);
            }
        } else {
            tops.insert(calendar, root);
        }
        if (icalcomponent_isa(root) != ICAL_XROOT_COMPONENT && calendar < 0) {
            head = ownLines("BEGIN:VCALENDAR\r\n");
            for (icalproperty *property = icalcomponent_get_first_property(root, ICAL_ANY_PROPERTY);
                 property; property = icalcomponent_get_next_property(root, ICAL_ANY_PROPERTY))
                head += propertyText(property).second;
            tail = ownLines("END:VCALENDAR\r\n");
        }
        QByteArray out;
        out.reserve(source.size() + 1024);
        qsizetype copiedTo = 0;
        for (const int top : tree.top) {
            const SourceNode &node = tree.nodes[std::size_t(top)];
            out += QByteArrayView(source).sliced(copiedTo, node.begin - copiedTo);
            if (top == tree.top.constFirst())
                out += head;
            if (icalcomponent *component = tops.value(top))
                splice(source, component, out);
            copiedTo = node.end;
        }
        if (tree.top.isEmpty())
            out += head;
        for (icalcomponent *component : std::as_const(added))
            out += newText(component);
        out += tail;
        out += QByteArrayView(source).sliced(copiedTo);
        return out;
    }
};

void IcalComponent::Free::operator()(icalcomponent_impl *component) const
{
    icalcomponent_free(component);
}

IcalComponent::IcalComponent(icalcomponent_impl *component, QByteArray source)
    : m_component(component)
    , m_source(std::move(source))
{
}

void IcalComponent::keepSource()
{
    if (m_source.isEmpty())
        return;
    auto baseline = std::make_shared<Baseline>();
    baseline->tree = sourceTree(m_source);
    // Read again rather than copied: libical writes a copied property otherwise than one it
    // read (it escapes the commas of a copied CATEGORIES). The text read once reads again.
    auto again = parse(m_source);
    baseline->pristine
        = again ? again->m_component.release() : icalcomponent_new_clone(m_component.get());
    icalcomponent *root = m_component.get();
    if (icalcomponent_isa(root) != ICAL_XROOT_COMPONENT) {
        for (const int top : std::as_const(baseline->tree.top)) {
            if (baseline->calendar < 0
                && baseline->tree.nodes[std::size_t(top)].name == "VCALENDAR")
                baseline->calendar = top;
            else
                baseline->bare.append(top);
        }
    }
    for (int node = 0; node < int(baseline->tree.nodes.size()); ++node)
        baseline->identities.push_back(baseline->nodeIdentity(m_source, node));
    QHash<int, icalcomponent *> copies;
    const auto pristine = baseline->placed(baseline->pristine);
    for (auto it = pristine.cbegin(); it != pristine.cend(); ++it)
        copies.insert(it.value(), it.key());
    const auto own = baseline->placed(root);
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        if (icalcomponent *copy = copies.value(it.value()))
            baseline->twins.insert(it.key(), {copy, it.value()});
    }
    const qsizetype lineFeed = m_source.indexOf('\n');
    baseline->lineEnd = lineFeed > 0 && m_source.at(lineFeed - 1) == '\r' ? "\r\n" : "\n";
    m_baseline = std::move(baseline);
}

Result<IcalComponent> IcalComponent::parse(const QByteArray &text)
{
    configureLibical();
    icalerror_clear_errno();
    QByteArray lines = withLineFeeds(text);
    const bool carriageReturns = lines.size() != text.size();
    // A last line without its end would run into whatever a save writes after it: it gets the
    // end the text's other lines have.
    if (!lines.isEmpty() && !lines.endsWith('\n')) {
        const qsizetype lineFeed = lines.indexOf('\n');
        lines += lineFeed < 0 || (lineFeed > 0 && lines.at(lineFeed - 1) == '\r') ? "\r\n" : "\n";
    }
    icalcomponent *component = icalparser_parse_string(hideUnmodelled(lines, false).constData());
    if (component && holdsReadErrors(component)) {
        // Values libical refuses go, leaving an error mark behind: they are kept as written.
        icalcomponent_free(component);
        component = icalparser_parse_string(hideUnmodelled(lines, true).constData());
    }
    if (!component) {
        return failure(ErrorDomain::decoding, 0, QStringLiteral("The text is not iCalendar data."));
    }
    IcalComponent result(inOneCalendar(component), lines);
    result.m_carriageReturns = carriageReturns;
    return result;
}

void IcalComponent::removeKept(icalcomponent_impl *component, QByteArrayView name)
{
    QList<icalproperty *> gone;
    for (icalproperty *property = icalcomponent_get_first_property(component, ICAL_X_PROPERTY);
         property; property = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
        // Compared unfolded: a fold may split the name.
        const auto written = keptText(property);
        if (written && nameKey(*written) == name.toByteArray().toUpper())
            gone.append(property);
    }
    for (icalproperty *property : std::as_const(gone)) {
        icalcomponent_remove_property(component, property);
        icalproperty_free(property);
    }
}

IcalComponent IcalComponent::newCalendar()
{
    configureLibical();
    return IcalComponent(newCalendarComponent());
}

QByteArray IcalComponent::toText() const
{
    QByteArray text = m_baseline ? m_baseline->spliced(m_source, m_component.get()) : libicalForm();
    if (m_carriageReturns)
        text.replace("\r\n", "\r");
    return text;
}

QByteArray IcalComponent::libicalForm() const
{
    icalcomponent *root = m_component.get();
    if (icalcomponent_isa(root) != ICAL_XROOT_COMPONENT)
        return restoreUnmodelled(libicalText(root));
    // Several calendars: one after the other, as the file held them.
    QByteArray text;
    for (icalcomponent *calendar = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT);
         calendar; calendar = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT))
        text += libicalText(calendar);
    return restoreUnmodelled(text);
}

} // namespace tolvo
