/*
 * Reads, checks and replaces the administrator password hash held in the database. Both dialogs
 * take the stored hash as an argument, compare through matches and never query or write the
 * database themselves. askNewPassword therefore only returns the accepted text: the old password
 * stays in force until that text is given to store, which returns the new hash so that a caller
 * holding the old one can replace it.
 */
#include "AdminPassword.h"

#include "database/DbConnection.h"
#include "database/PasswordHash.h"
#include "platform/Prompts.h"
#include "settings/Product.h"

namespace AdminPassword {

bool matches(const QString &answer, const QString &storedHash)
{
    if (storedHash.isEmpty())
        return answer.isEmpty();
    return PasswordHash::verify(answer, storedHash);
}

Result<QString> readHash(DbConnection &conn)
{
    auto r = conn.run(Sql::Id::SelectPasswordHash);
    if (!r.ok())
        return Status(r);
    // A result with no row gives the same empty text as an empty column, and matches takes both as
    // no password set.
    return r.query.next() ? r.query.value(0).toString() : QString();
}

Result<QString> store(DbConnection &conn, const QString &password)
{
    QString hash = PasswordHash::make(password);
    // The hash is returned only once the statement has succeeded, so a caller never receives one
    // that was not stored.
    if (const Status s = conn.run(Sql::Id::StorePasswordHash, {hash}); !s)
        return s;
    return hash;
}

bool askToEnterAdminMode(Prompts &prompts, const QString &storedHash)
{
    const auto answer = prompts.password(QStringLiteral("Enter the Administrator password for ") + productName(),
                                         QStringLiteral("Password to activate Admin Mode"));
    if (!answer || answer->trimmed().isEmpty())
        return false;
    // Not trimmed here: a blank typed before the password makes it wrong.
    if (!matches(*answer, storedHash)) {
        prompts.message(QStringLiteral("Incorrect password"), {}, Prompts::Icon::Warning);
        return false;
    }
    return true;
}

std::optional<QString> askNewPassword(Prompts &prompts, const QString &storedHash)
{
    // A cancelled box answers an empty text, as an input box does.
    const QString existing =
        prompts.password(QStringLiteral("Please enter the existing password"), QStringLiteral("Existing Password"))
            .value_or(QString());
    // When no hash is stored, an empty answer passes here, so a first password can be set by
    // leaving the box empty.
    if (!matches(existing, storedHash)) {
        prompts.message(QStringLiteral("The password was incorrect. You cannot change the password without "
                                       "correctly entering the existing password"),
                        {}, Prompts::Icon::Warning);
        return std::nullopt;
    }
    const QString first =
        prompts.password(QStringLiteral("Please enter the new password"), QStringLiteral("New Password"))
            .value_or(QString());
    const QString second =
        prompts.password(QStringLiteral("Please confirm the new password"), QStringLiteral("Confirm New Password"))
            .value_or(QString());
    const QString password = first.trimmed();
    // Both texts are compared trimmed, so "abc " and "abc" agree. Cancelling just one box compares
    // its empty text with the other and ends here.
    if (password != second.trimmed()) {
        prompts.message(QStringLiteral("The passwords were different and ") + productName() +
                            QStringLiteral(" could not save. Please try again."),
                        {}, Prompts::Icon::Critical);
        return std::nullopt;
    }
    // Two empty or cancelled boxes agree with each other and reach this question; anything but Yes
    // leaves the stored password as it is.
    if (password.isEmpty()) {
        const auto answer = prompts.message(
            QStringLiteral("Are you sure you want to save with no Password. This is highly not recommended and could "
                           "create a security risk."),
            {}, Prompts::Icon::Critical, Prompts::Buttons::YesNo, Prompts::Answer::No);
        if (answer != Prompts::Answer::Yes)
            return std::nullopt;
    }
    return password;
}

} // namespace AdminPassword
