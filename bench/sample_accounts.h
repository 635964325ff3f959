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

// Account number i: a mail address for its name, its issuer one of 50 ("{issuer} 0" to "{issuer} 49").
inline Account numbered_account(long long i, const std::string &issuer, const char *secret)
{
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["name"] = "user" + std::to_string(i) + "@example.com";
    record["issuer"] = issuer + " " + std::to_string(i % 50);
    record["secret"] = secret;
    record["digits"] = 6;
    record["period"] = 30;
    return Account(std::move(record));
}

inline QList<Account> sample_accounts(int count)
{
    QList<Account> accounts;
    accounts.reserve(count);
    for (int i = 0; i < count; ++i) {
        accounts.append(numbered_account(i, "Example Café", "JBSWY3DPEHPK3PXP"));
    }
    return accounts;
}

// An account as the store benchmarks write it: ASCII only, a 32-character secret.
inline Account store_account(long long i) { return numbered_account(i, "Example", "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"); }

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
