#include "platform/IcalComponent.h"

#include "platform/IcalContentLines.h"
#include "platform/IcalSplice.h"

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
using namespace ical;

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

// A text whose lines end in CR alone with CRLF: libical reads such lines, but cuts those longer
// than its buffer in two and loses a character between them.
QByteArray withLineFeeds(const QByteArray &text)
{
    if (text.contains('\n') || !text.contains('\r'))
        return text;
    return QByteArray(text).replace('\r', "\r\n");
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

// Whether libical marked something in the tree as unreadable. (Recursive, as the tree's depth
// is bounded: see `deepestNesting`.)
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
} // namespace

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
    // Read again rather than copied: libical writes a copied property otherwise than one it
    // read (it escapes the commas of a copied CATEGORIES). The text read once reads again.
    auto again = parse(m_source);
    icalcomponent *pristine
        = again ? again->m_component.release() : icalcomponent_new_clone(m_component.get());
    m_splice = std::make_shared<const IcalSplice>(m_source, m_component.get(), pristine);
}

Result<IcalComponent> IcalComponent::parse(const QByteArray &text)
{
    configureLibical();
    icalerror_clear_errno();
    QByteArray lines = withLineFeeds(text);
    const bool carriageReturns = lines.size() != text.size();
    // A last line without its end would run into whatever a save writes after it: it gets the
    // end the text's other lines have.
    // A last line end cut after its CR (in a file of LF or CRLF lines) is that end too.
    if (!lines.isEmpty() && !lines.endsWith('\n')) {
        const qsizetype lineFeed = lines.indexOf('\n');
        if (lines.endsWith('\r'))
            lines.chop(1);
        lines += lineFeed < 0 || (lineFeed > 0 && lines.at(lineFeed - 1) == '\r') ? "\r\n" : "\n";
    }
    if (nestingDepth(lines) > deepestNesting) {
        return failure(ErrorDomain::decoding, 0,
            QStringLiteral("The text nests components more than %1 deep, deeper than any calendar "
                           "does: it is not read.")
                .arg(deepestNesting));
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

bool IcalComponent::holdsUnread() const
{
    return m_splice && m_splice->keepsUnread();
}

QByteArray IcalComponent::toText(bool withUnread) const
{
    QByteArray text
        = m_splice ? m_splice->spliced(m_source, m_component.get(), withUnread) : libicalForm();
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
