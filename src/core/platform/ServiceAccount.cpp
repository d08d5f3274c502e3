/*
 * Moves a root process to the named account: it looks the account up, sets groups, group and user
 * in that order, then reads the effective ids back before reporting success.
 */
#include "ServiceAccount.h"

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace ServiceAccount {

Status adopt()
{
    if (::geteuid() != 0)
        return Status::success();
    const QByteArray account = name().toLocal8Bit();
    const passwd *user = ::getpwnam(account.constData());
    if (!user)
        return Status::success();
    // Copied out because getpwnam() returns static storage that a later account lookup may
    // overwrite.
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    // Groups first: once the user is given up, they can no longer be set.
    if (::initgroups(account.constData(), gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        return Status::failure(QStringLiteral("cannot run as the account %1: %2")
                                   .arg(name(), QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (::geteuid() != uid || ::getegid() != gid)
        return Status::failure(QStringLiteral("cannot run as the account %1").arg(name()));
    return Status::success();
}

} // namespace ServiceAccount
