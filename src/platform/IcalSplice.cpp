#include "platform/IcalSplice.h"

#include "platform/IcalContentLines.h"

#include <QByteArrayList>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace tolvo {

namespace {
using namespace ical;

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
struct IcalSplice::State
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
    // A component at the text's end that libical dropped unread (one without an end after a
    // whole one, as a write cut short leaves it): written back as it was, after the rest.
    int unread = -1;
    bool keepsOther = false; // the text holds more than its components: see `keepsUnread`

    State(const QByteArray &source, icalcomponent *root, icalcomponent *kept);
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    ~State()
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
    QByteArray spliced(const QByteArray &source, icalcomponent *root, bool withUnread) const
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
            if (top == unread)
                break;
            const SourceNode &node = tree.nodes[std::size_t(top)];
            if (withUnread)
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
        if (withUnread)
            out += QByteArrayView(source).sliced(copiedTo);
        return out;
    }
};

IcalSplice::State::State(const QByteArray &source, icalcomponent *root, icalcomponent *kept)
    : tree(sourceTree(source))
    , pristine(kept)
{
    if (icalcomponent_isa(root) != ICAL_XROOT_COMPONENT) {
        for (const int top : std::as_const(tree.top)) {
            if (calendar < 0 && tree.nodes[std::size_t(top)].name == "VCALENDAR")
                calendar = top;
            else
                bare.append(top);
        }
    }
    for (int node = 0; node < int(tree.nodes.size()); ++node)
        identities.push_back(nodeIdentity(source, node));
    QHash<int, icalcomponent *> copies;
    const auto inPristine = placed(pristine);
    for (auto it = inPristine.cbegin(); it != inPristine.cend(); ++it)
        copies.insert(it.value(), it.key());
    const auto own = placed(root);
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        if (icalcomponent *copy = copies.value(it.value()))
            twins.insert(it.key(), {copy, it.value()});
    }
    const qsizetype lineFeed = source.indexOf('\n');
    lineEnd = lineFeed > 0 && source.at(lineFeed - 1) == '\r' ? "\r\n" : "\n";
    if (!tree.top.isEmpty()) {
        const int last = tree.top.constLast();
        const SourceNode &node = tree.nodes[std::size_t(last)];
        const bool paired = std::any_of(
            twins.cbegin(), twins.cend(), [&](const Twin &twin) { return twin.node == last; });
        if (!paired && node.endLine.begin == node.endLine.end) {
            unread = last;
            bare.removeAll(last);
        }
    }
    // Bytes outside the components, but for blank lines and a byte order mark.
    qsizetype from = 0;
    const auto strayBefore = [&](qsizetype to) {
        const QByteArray between
            = QByteArrayView(source).sliced(from, to - from).toByteArray().trimmed();
        return !between.isEmpty() && between != "\xEF\xBB\xBF";
    };
    for (const int top : std::as_const(tree.top)) {
        const SourceNode &node = tree.nodes[std::size_t(top)];
        keepsOther = keepsOther || strayBefore(node.begin);
        from = node.end;
    }
    keepsOther = keepsOther || strayBefore(source.size()) || unread >= 0;
}

IcalSplice::IcalSplice(const QByteArray &source, icalcomponent *root, icalcomponent *pristine)
    : m_state(std::make_unique<State>(source, root, pristine))
{
}

IcalSplice::~IcalSplice() = default;

QByteArray IcalSplice::spliced(const QByteArray &source, icalcomponent *root, bool withUnread) const
{
    return m_state->spliced(source, root, withUnread);
}

bool IcalSplice::keepsUnread() const
{
    return m_state->keepsOther;
}

} // namespace tolvo
