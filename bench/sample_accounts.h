#pragma once

// The accounts the benchmarks work on: a mail address, an issuer with a non-ASCII letter, one secret.
#include "store/account.h"

#include <QList>

#include <string>

namespace bench {

inline QList<Account> sample_accounts(int count)
{
    QList<Account> accounts;
    accounts.reserve(count);
    for (int i = 0; i < count; ++i) {
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        record["name"] = "user" + std::to_string(i) + "@example.com";
        record["issuer"] = "Example Café " + std::to_string(i % 50);
        record["secret"] = "JBSWY3DPEHPK3PXP";
        record["digits"] = 6;
        record["period"] = 30;
        accounts.append(Account(std::move(record)));
    }
    return accounts;
}

} // namespace bench
