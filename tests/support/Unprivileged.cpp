/*
 * Makes a root-run test act as an unprivileged user on given folders: ownership is handed over
 * first, then only the effective user id is dropped, and it is restored in the destructor. Run as
 * any other user, it does nothing.
 */
#include "Unprivileged.h"

#include <QDirIterator>
#include <QFile>

#include <unistd.h>

namespace tolvo::test {

namespace {
constexpr uid_t nobody = 65534;

void handOver(const QString &path)
{
    // Passing gid_t(-1) to chown leaves the group unchanged. Any failure aborts the run.
    if (::chown(QFile::encodeName(path).constData(), nobody, gid_t(-1)) != 0)
        qFatal("%s cannot be handed to nobody", qUtf8Printable(path));
}
} // namespace

Unprivileged::Unprivileged(const QStringList &folders)
{
    // `m_dropped` stays false here, so the destructor does not try to regain root.
    if (::geteuid() != 0)
        return;
    // Ownership must change before seteuid, since after the drop the process could no longer
    // chown. Each folder and every entry below it, hidden ones included, is handed over.
    for (const QString &folder : folders) {
        handOver(folder);
        QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (entries.hasNext())
            handOver(entries.next());
    }
    // Only the effective id changes; the real id stays 0, which is what lets the destructor switch
    // back.
    if (::seteuid(nobody) != 0)
        qFatal("cannot act as nobody");
    m_dropped = true;
}

Unprivileged::~Unprivileged()
{
    if (m_dropped && ::seteuid(0) != 0)
        qFatal("cannot act as root again");
}

} // namespace tolvo::test
