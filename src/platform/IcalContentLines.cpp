/*
 * Reads iCalendar content lines the way libical reads them, and puts back what was hidden from it
 * before parsing. The line readers (nameOf, valueOf, named, valueStart) return views into the line
 * they are given and copy nothing. restoreUnmodelled walks libical's written text with
 * forEachContentLine: it decodes each keptLine property from base64 and drops each holder's BEGIN
 * line, its keptComponent mark and its END. keptText and isHolder recognise the same markers in a
 * parsed tree rather than in text.
 */
#include "platform/IcalContentLines.h"

#include <QByteArrayList>

#include <algorithm>

namespace tolvo::ical {

qsizetype afterLine(const QByteArray &text, QByteArrayView written)
{
    // `written` must be a view into `text`. Then one CR and one LF are skipped: for "A:B\r\n" at
    // offset 0, next goes 3, 4, 5.
    qsizetype next = written.data() - text.constData() + written.size();
    if (next < text.size() && text.at(next) == '\r')
        ++next;
    if (next < text.size() && text.at(next) == '\n')
        ++next;
    return next;
}

int nestingDepth(const QByteArray &text)
{
    int depth = 0;
    int deepest = 0;
    forEachContentLine(text, [&](QByteArrayView, QByteArrayView line) {
        // Past the limit the remaining lines are skipped, so the result is at most deepestNesting
        // + 1, which is enough for a caller to refuse the text.
        if (deepest > deepestNesting)
            return;
        if (named(line, "BEGIN"))
            deepest = std::max(deepest, ++depth);
        else if (named(line, "END") && depth > 0)
            --depth;
    });
    return deepest;
}

QByteArrayView nameOf(QByteArrayView line)
{
    qsizetype end = 0;
    // For "SUMMARY;LANGUAGE=en:Hi" the name is "SUMMARY".
    while (end < line.size() && line.at(end) != ';' && line.at(end) != ':')
        ++end;
    return line.first(end);
}

QByteArrayView valueOf(QByteArrayView line)
{
    // No colon gives a null view; "BEGIN:VEVENT" gives "VEVENT".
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
    // Both lengths are compared, so "BEGINX" is not named "BEGIN"; case is ignored.
    return qstrnicmp(own.data(), own.size(), name.data(), name.size()) == 0;
}

bool modelsComponent(QByteArrayView name)
{
    // libical takes a name that begins with one it knows for that one ("VALARMS" as "VALARM"):
    // only the whole name counts.
    const icalcomponent_kind kind = icalcomponent_string_to_kind(name.toByteArray().constData());
    if (kind == ICAL_NO_COMPONENT || kind == ICAL_X_COMPONENT)
        return false;
    const char *known = icalcomponent_kind_to_string(kind);
    // The round trip rejects prefixes: "VALARMS" maps to VALARM, whose name is shorter.
    return known && qstrnicmp(known, qstrlen(known), name.data(), name.size()) == 0;
}

qsizetype valueStart(QByteArrayView line, QList<std::pair<qsizetype, qsizetype>> *parameters)
{
    const auto endsPart = [](char c) { return c == ';' || c == ':' || c == ',' || c == '"'; };
    // For "X;P=a,b:v": the parameter runs from 1 to the ':' at 7, and 8 is returned.
    qsizetype at = nameOf(line).size();
    while (at < line.size() && line.at(at) == ';') {
        const qsizetype parameterStart = at;
        const qsizetype parameterName = ++at;
        while (at < line.size() && line.at(at) != '=' && !endsPart(line.at(at)))
            ++at;
        // An empty parameter name, or a name not followed by '=', fails.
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
        // Only ';' or ':' may end a parameter; text after a closing quote fails here.
        if (at == line.size() || (line.at(at) != ';' && line.at(at) != ':'))
            return -1;
        if (parameters)
            parameters->append({parameterStart, at});
    }
    if (at == line.size() || line.at(at) != ':')
        return -1;
    return at + 1;
}

QByteArray restoreUnmodelled(const QByteArray &text)
{
    // With nothing hidden the text comes back untouched; otherwise every line is written back
    // ending in CRLF.
    if (!text.contains(keptLine))
        return text;
    QByteArray result;
    result.reserve(text.size());
    QByteArrayView holderStart; // a holder's BEGIN line, until the next line shows it is ours
    bool inHolder = false;
    forEachContentLine(text, [&](QByteArrayView written, QByteArrayView line) {
        if (!holderStart.isNull()) {
            const QByteArrayView begin = std::exchange(holderStart, QByteArrayView());
            // The BEGIN line waits one line: only a following keptComponent mark makes it a
            // holder; a real VQUERY gets its BEGIN line written back.
            if (named(line, keptComponent)) {
                inHolder = true;
                return;
            }
            result += begin;
            result += "\r\n";
        }
        if (named(line, keptLine)) {
            const QByteArrayView value = line.sliced(line.indexOf(':') + 1);
            // The value is the hidden line as written, including its folds.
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

QByteArray libicalText(icalcomponent *component)
{
    char *text = icalcomponent_as_ical_string_r(component);
    if (!text)
        return {};
    QByteArray copy(text);
    // The _r call hands over a buffer the caller must free, so it is copied first.
    icalmemory_free_buffer(text);
    return copy;
}

QByteArray unfolded(QByteArrayView written)
{
    QByteArray line = written.toByteArray();
    // Removes a line end together with the one space or tab that continues it.
    for (const char *fold : {"\r\n ", "\r\n\t", "\n ", "\n\t"})
        line.replace(fold, "");
    return line;
}

QByteArray nameKey(QByteArrayView written)
{
    return nameOf(unfolded(written)).toByteArray().toUpper();
}

std::optional<QByteArray> keptText(icalproperty *property)
{
    if (icalproperty_isa(property) != ICAL_X_PROPERTY)
        return std::nullopt;
    const char *name = icalproperty_get_x_name(property);
    const char *value = icalproperty_get_x(property);
    // Only an X-property named keptLine hides a line.
    if (!name || !value || qstricmp(name, keptLine.constData()) != 0)
        return std::nullopt;
    return QByteArray::fromBase64(QByteArray(value));
}

bool isHolder(icalcomponent *component)
{
    if (icalcomponent_isa(component) != ICAL_VQUERY_COMPONENT)
        return false;
    // A holder is a VQUERY whose first X-property carries the keptComponent name.
    icalproperty *first = icalcomponent_get_first_property(component, ICAL_X_PROPERTY);
    const char *name = first ? icalproperty_get_x_name(first) : nullptr;
    return name && qstricmp(name, keptComponent.constData()) == 0;
}

} // namespace tolvo::ical
