#pragma once

// What the benchmarks work on: accounts with a mail address, an issuer with a non-ASCII letter and one secret,
// and an export environment for them.
#include "export_utils/export_flow.h"
#include "store/account.h"

#include <QDateTime>
#include <QList>

#include <memory>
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

// An account as the store benchmarks write it: ASCII only, a 32-character secret.
inline Account store_account(long long i)
{
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["name"] = "user" + std::to_string(i) + "@example.com";
    record["issuer"] = "Example " + std::to_string(i % 50);
    record["secret"] = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
    record["digits"] = 6;
    record["period"] = 30;
    return Account(std::move(record));
}

// Exports into home, its clock a second later at every export, so each one writes a new pair of files.
inline export_utils::ExportEnvironment export_environment(const QString &home)
{
    export_utils::ExportEnvironment env;
    env.home_dir = home;
    auto second = std::make_shared<qint64>(0);
    env.clock = [second] { return QDateTime::fromSecsSinceEpoch(1'800'000'000 + (*second)++); };
    return env;
}

} // namespace bench
