#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

#include <libical/ical.h>

// Content lines of iCalendar text as libical reads them, and the lines and components kept
// out of its sight (see IcalComponent): what reading a text and splicing a save into it share.
namespace tolvo::ical {

// libical drops components it does not model (X- ones, RFC 9073's VLOCATION), turns properties
// whose name it does not know into X-LIC-ERROR lines, and rewrites X- properties (it unescapes
// their commas and drops their VALUE). Before parsing, each such line is hidden in a property
// of our own that it keeps untouched, and each such component in a holder component that keeps
// its place among its siblings; the text written puts back what the other program wrote.
inline const QByteArray keptLine = QByteArrayLiteral("X-TOLVO-KEPT");
inline const QByteArray keptComponent = QByteArrayLiteral("X-TOLVO-KEPT-COMPONENT");

// A component libical models that calendar files do not hold and that nothing here reads.
inline const QByteArray holder = QByteArrayLiteral("VQUERY");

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

// How deep a text may nest components: calendars need a few levels (an alarm in an event in a
// calendar, a location in a participant in an event), and libical frees, copies and writes a tree
// by recursion, as the walks over it here do. A text nested deeper is refused before libical
// sees it, so that no file decides how deep the stack goes.
inline constexpr int deepestNesting = 64;

// How deep the text nests components, as libical reads BEGIN and END lines (an END closes
// whatever is open); stops counting past `deepestNesting`.
int nestingDepth(const QByteArray &text);

// Where the content line `written` of `text` ends with its line end.
qsizetype afterLine(const QByteArray &text, QByteArrayView written);

// What precedes the first ';' or ':' (a property name, BEGIN or END), as libical reads it.
QByteArrayView nameOf(QByteArrayView line);

// The value after the first ':', up to a ';' or ',' as libical reads a component's name.
QByteArrayView valueOf(QByteArrayView line);

bool named(QByteArrayView line, QByteArrayView name);

bool modelsComponent(QByteArrayView name);

// Where the value of a content line begins, after the ':' that ends its name and parameters;
// -1 when the line is not `name *(";" param) ":" value` with each parameter value plain or
// whole quoted strings. libical drops such a line, or reads the rest of it as its value. (A
// list of quoted values it reads as the first alone: what it reads of the line is right, and
// the line is written back as it was unless a save writes it.) `parameters`: where each
// parameter stands, from its ';'.
qsizetype valueStart(
    QByteArrayView line, QList<std::pair<qsizetype, qsizetype>> *parameters = nullptr);

// libical's text with what `hideUnmodelled` hid put back as it was written.
QByteArray restoreUnmodelled(const QByteArray &text);

QByteArray libicalText(icalcomponent *component);

// A content line with its folds taken out.
QByteArray unfolded(QByteArrayView written);

// The name of a property line, as names are compared (case-blind, whatever folds split it).
QByteArray nameKey(QByteArrayView written);

// The line another program wrote that the property hides, or nothing for one libical read.
std::optional<QByteArray> keptText(icalproperty *property);

bool isHolder(icalcomponent *component);

} // namespace tolvo::ical
