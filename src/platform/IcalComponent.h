#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

struct icalcomponent_impl;

namespace tolvo {

class IcalSplice;

// Owns one libical component tree (freed with it). Text handed out is copied at once: libical
// reuses its own buffers on the next call. What libical does not model (X- and unknown
// components and properties) or cannot read (a value it refuses or reads only in part, a line it
// cannot split) is kept out of its sight and written back as it was read.
class IcalComponent
{
public:
    // Garbage and text without any component fail; a line libical cannot read is kept as
    // written rather than left to it. A last line without a line end is given the text's. The root
    // is a VCALENDAR: components without one join the text's calendar or a new one, unless the text
    // holds several calendars (then the root is libical's XROOT holding them, written back one
    // after the other).
    static Result<IcalComponent> parse(const QByteArray &text);
    // An empty VCALENDAR with VERSION and PRODID.
    static IcalComponent newCalendar();

    // Removes the lines named `name` that `component` kept as written (one of those that libical
    // cannot read): a property written anew takes their place.
    static void removeKept(icalcomponent_impl *component, QByteArrayView name);

    // Remembers the tree as it stands now, parsed from its text: from then on `toText` writes
    // that text back byte for byte, in its own line ends, but for the components changed
    // since, and within those the properties changed since (a component added goes at the end
    // of its parent, one removed takes its lines with it). Components are found in the text by
    // their kind and identity (UID and RECURRENCE-ID, a zone's TZID), wherever libical put
    // them. A property written anew keeps its parameters as the text wrote them where libical
    // would write them otherwise. Components written bare (without a calendar) are written
    // back as written inside one calendar, which every reader takes.
    void keepSource();

    // Whether the text kept holds bytes that are no component libical read (see `keepSource`),
    // which every save writes back as they are.
    bool holdsUnread() const;

    icalcomponent_impl *get() const { return m_component.get(); }
    // The text kept (see `keepSource`) with what changed spliced in; libical's text only for a
    // tree that no text was kept for (a new calendar). `withUnread`: with the bytes that are
    // no component libical read (see `holdsUnread`), as they stand; a text made from part of
    // the file's (an event moved out of it) leaves them to the file.
    QByteArray toText(bool withUnread = true) const;

private:
    explicit IcalComponent(icalcomponent_impl *component, QByteArray source = {});
    QByteArray libicalForm() const;

    struct Free
    {
        void operator()(icalcomponent_impl *component) const;
    };
    std::unique_ptr<icalcomponent_impl, Free> m_component;
    QByteArray m_source; // the text parsed, lines ended as libical read them
    bool m_carriageReturns = false; // the text's lines ended in CR alone
    std::shared_ptr<const IcalSplice> m_splice;
};

} // namespace tolvo
