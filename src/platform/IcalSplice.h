#pragma once

#include <QByteArray>

#include <memory>

#include <libical/ical.h>

namespace tolvo {

// A save spliced into the text a tree was parsed from (see `IcalComponent::keepSource`): the
// text byte for byte, in its own line ends, but for the components changed since it was kept,
// and within those the properties changed since.
class IcalSplice
{
public:
    // `root`: the tree parsed from `source`, as it is now; `pristine`: the same text parsed
    // again, which the splice keeps (and frees) to compare with.
    IcalSplice(const QByteArray &source, icalcomponent *root, icalcomponent *pristine);
    ~IcalSplice();
    IcalSplice(const IcalSplice &) = delete;
    IcalSplice &operator=(const IcalSplice &) = delete;

    // The text `source` (the one kept) with what changed in `root` since written anew.
    // `withUnread`: with what `keepsUnread` speaks of, as it stands in the text.
    QByteArray spliced(const QByteArray &source, icalcomponent *root, bool withUnread) const;
    // Whether the text holds what libical did not read and every save writes back as it was:
    // bytes outside any component, or a component cut short at its end.
    bool keepsUnread() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tolvo
