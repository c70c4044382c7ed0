#pragma once

#include <QByteArray>

namespace tolvo::test {

// The text without the VEVENTs of `uid` and without the zone `addedZone` names, each with its
// line end: what a save of that event must leave as it was. `lineEnd` is the text's. A VEVENT
// without an end runs to the end of the text.
QByteArray outsideEvent(QByteArray text, const QByteArray &uid, const QByteArray &lineEnd,
    const QByteArray &addedZone = {});

} // namespace tolvo::test
