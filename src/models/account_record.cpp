/*
 * Reads and writes the account record. readAccount throws on a wrong type, which lets other
 * readers nest it, while AccountRecord::fromJson runs the same reader under guarded and returns a
 * Result.
 */
#include "models/account_record.h"

#include "models/json_read.h"

namespace modeljson {
AccountRecord readAccount(const boost::json::object &json)
{
    AccountRecord a;
    a.accountNumber = optText(json, "account_number");
    return a;
}
} // namespace modeljson

Result<AccountRecord> AccountRecord::fromJson(const boost::json::object &json)
{
    return modeljson::guarded<AccountRecord>([&] { return modeljson::readAccount(json); });
}

boost::json::object AccountRecord::toJson() const
{
    boost::json::object o;
    // An absent number is written as null, which optText reads back as absent.
    o.emplace("account_number", modeljson::toJsonValue(accountNumber));
    return o;
}
