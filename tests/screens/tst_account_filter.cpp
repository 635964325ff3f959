// The search over the account list without a window: which rows a search text shows, and that the shown rows
// follow the list as it changes under an active search, all under Qt's model checker.
#include "screens/account_filter.h"
#include "screens/account_list_model.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// "name/issuer"; no issuer without the slash.
Account account(const QString &text)
{
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    const qsizetype slash = text.indexOf(u'/');
    record["name"] = text.left(slash).toStdString();
    record["secret"] = "JBSWY3DPEHPK3PXP";
    if (slash >= 0) {
        record["issuer"] = text.mid(slash + 1).toStdString();
    }
    return Account(std::move(record));
}

QList<Account> accounts(const QStringList &texts)
{
    QList<Account> list;
    for (const QString &text : texts) {
        list.append(account(text));
    }
    return list;
}

// The names the filter shows, in its order, each checked to be the name of the source row it maps to.
QStringList shown_names(const AccountFilter &filter)
{
    QStringList names;
    for (int row = 0; row < filter.rowCount(); ++row) {
        const QString name = filter.index(row, 0).data(AccountListModel::NameRole).toString();
        const int source_row = filter.source_row(row);
        if (filter.sourceModel()->index(source_row, 0).data(AccountListModel::NameRole).toString() != name) {
            return {QStringLiteral("row %1 maps to the wrong source row %2").arg(row).arg(source_row)};
        }
        names.append(name);
    }
    return names;
}

const QStringList LIST = {"J\u00fcrgen/Mail", "alice/GitHub", "Bob/\u00dcn\u00efc\u00f6de Bank", "carol/Example"};

} // namespace

class tst_AccountFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void search_data();
    void search();
    void list_changes_under_a_search_data();
    void list_changes_under_a_search();
    void other_source_changes_under_a_search();
    void selected_row_is_the_shown_row();
};

void tst_AccountFilter::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("filtering");
    const QStringList all = {"J\u00fcrgen", "alice", "Bob", "carol"};
    QTest::newRow("empty search: every account") << "" << all << false;
    QTest::newRow("part of a name") << "ro" << QStringList{"carol"} << true;
    QTest::newRow("whole name") << "alice" << QStringList{"alice"} << true;
    QTest::newRow("issuer") << "github" << QStringList{"alice"} << true;
    QTest::newRow("several accounts, name or issuer") << "o" << QStringList{"Bob", "carol"} << true;
    QTest::newRow("other case") << "ALICE" << QStringList{"alice"} << true;
    QTest::newRow("accent left out") << "jurgen" << QStringList{"J\u00fcrgen"} << true;
    QTest::newRow("accent typed, upper case") << "J\u00dcR" << QStringList{"J\u00fcrgen"} << true;
    QTest::newRow("accent typed as a combining mark") << "u\u0308rg" << QStringList{"J\u00fcrgen"} << true;
    QTest::newRow("accents in the issuer") << "unicode" << QStringList{"Bob"} << true;
    QTest::newRow("a lone combining mark is no search") << "\u0308" << all << false;
    QTest::newRow("name and issuer are not one text") << "alicegithub" << QStringList{} << true;
    QTest::newRow("no match") << "zzz" << QStringList{} << true;
}

void tst_AccountFilter::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    QFETCH(bool, filtering);
    AccountListModel list;
    list.reset(accounts(LIST));
    AccountFilter filter;
    filter.setSourceModel(&list);
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);

    filter.set_text(text);
    QCOMPARE(filter.text(), text);
    QCOMPARE(filter.filtering(), filtering);
    QCOMPARE(shown_names(filter), shown);
    QCOMPARE(filter.source_row(filter.rowCount()), -1);
    QCOMPARE(filter.source_row(-1), -1);

    // Each search starts from the whole list, whatever the one before it showed.
    filter.set_text(QStringLiteral("bob"));
    QCOMPARE(shown_names(filter), QStringList{"Bob"});
    filter.set_text(text);
    QCOMPARE(shown_names(filter), shown);
    filter.set_text(QString());
    QCOMPARE(shown_names(filter), QStringList({"J\u00fcrgen", "alice", "Bob", "carol"}));
}

void tst_AccountFilter::list_changes_under_a_search_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("searching"); // while the list changes, or only after it
    QTest::addColumn<QStringList>("shown");
    // The search is "o": Bob (by "Ünïcöde") and carol at first.
    const QList<std::pair<const char *, QStringList>> changes = {
        {"insert a match first", {"otto", "Bob", "carol"}},
        {"insert a match between", {"Bob", "otto", "carol"}},
        {"insert no match", {"Bob", "carol"}},
        {"append matches and not", {"Bob", "carol", "zoe", "olga"}},
        {"remove a shown row", {"carol"}},
        {"remove a hidden row", {"Bob", "carol"}},
        {"remove every row", {}},
        {"replace a hidden row by a match", {"Jon", "Bob", "carol"}},
        {"replace a hidden row by a match in its issuer", {"dave", "Bob", "carol"}},
        {"replace a shown row by no match", {"Bob"}},
        {"replace a shown row by another match", {"Bob", "otto"}},
        {"reset to another list", {"Olivia", "moe"}},
        {"reset to no list", {}},
    };
    for (const bool searching : {true, false}) {
        for (const auto &[change, shown] : changes) {
            const QString name = QStringLiteral("%1, %2").arg(QLatin1String(change),
                                                               searching ? u"searching"_s : u"searched after"_s);
            QTest::newRow(qPrintable(name)) << QString::fromLatin1(change) << searching << shown;
        }
    }
}

void tst_AccountFilter::list_changes_under_a_search()
{
    QFETCH(QString, change);
    QFETCH(bool, searching);
    QFETCH(QStringList, shown);
    AccountListModel list;
    list.reset(accounts(LIST));
    AccountFilter filter;
    filter.setSourceModel(&list);
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
    if (searching) {
        filter.set_text(QStringLiteral("o"));
        QCOMPARE(shown_names(filter), QStringList({"Bob", "carol"}));
    }

    const QHash<QString, std::function<void()>> operations = {
        {"insert a match first", [&] { list.insert(0, account("otto")); }},
        {"insert a match between", [&] { list.insert(3, account("otto")); }},
        {"insert no match", [&] { list.insert(1, account("mia/Mail")); }},
        {"append matches and not", [&] { list.append(accounts({"zoe", "mia", "olga"})); }},
        {"remove a shown row", [&] { list.remove(2); }},
        {"remove a hidden row", [&] { list.remove(1); }},
        {"remove every row",
         [&] {
             for (int row = 3; row >= 0; --row) {
                 list.remove(row);
             }
         }},
        {"replace a hidden row by a match", [&] { list.replace(0, account("Jon/Mail")); }},
        {"replace a hidden row by a match in its issuer", [&] { list.replace(1, account("dave/Bookshop")); }},
        {"replace a shown row by no match", [&] { list.replace(3, account("carl/Example")); }},
        {"replace a shown row by another match", [&] { list.replace(3, account("otto/Example")); }},
        {"reset to another list", [&] { list.reset(accounts({"Olivia", "ann", "moe/Mail"})); }},
        {"reset to no list", [&] { list.reset({}); }},
    };
    QVERIFY(operations.contains(change));
    operations.value(change)();
    if (!searching) {
        QCOMPARE(filter.rowCount(), list.rowCount());
        filter.set_text(QStringLiteral("o"));
    }
    QCOMPARE(shown_names(filter), shown);

    // The keys kept while the list changed agree with keys made afresh from it.
    filter.set_text(QString());
    QCOMPARE(filter.rowCount(), list.rowCount());
    filter.set_text(QStringLiteral("o"));
    QCOMPARE(shown_names(filter), shown);
}

void tst_AccountFilter::other_source_changes_under_a_search()
{
    // A model other than the account list is read through its roles.
    AccountListModel list;
    QStandardItemModel source;
    const auto add = [&source](int row, const QString &name, const QString &issuer) {
        auto *item = new QStandardItem;
        item->setData(name, AccountListModel::NameRole);
        item->setData(issuer, AccountListModel::IssuerRole);
        source.insertRow(row, item);
    };
    add(0, QStringLiteral("carol"), QStringLiteral("Example"));
    add(1, QStringLiteral("alice"), QStringLiteral("GitHub"));
    AccountFilter filter;
    filter.setSourceModel(&source);
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
    filter.set_text(QStringLiteral("\u00c1")); // "a"
    QCOMPARE(shown_names(filter), QStringList({"carol", "alice"}));

    add(1, QStringLiteral("Bob"), QStringLiteral("Bank"));
    QCOMPARE(shown_names(filter), QStringList({"carol", "Bob", "alice"}));
    source.item(1)->setData(QStringLiteral("Work"), AccountListModel::IssuerRole);
    QCOMPARE(shown_names(filter), QStringList({"carol", "alice"}));
    // A change of another role leaves the row's key as it is.
    source.item(1)->setData(QStringLiteral("Bank"), Qt::ToolTipRole);
    QCOMPARE(shown_names(filter), QStringList({"carol", "alice"}));
    source.setSortRole(AccountListModel::NameRole);
    source.sort(0); // a layout change: the rows move (upper case first), their keys with them
    QCOMPARE(shown_names(filter), QStringList({"alice", "carol"}));
    source.item(0)->setData(QStringLiteral("Mail"), AccountListModel::IssuerRole);
    QCOMPARE(shown_names(filter), QStringList({"Bob", "alice", "carol"}));
    source.removeRow(1);
    QCOMPARE(shown_names(filter), QStringList({"Bob", "carol"}));
    source.clear();
    add(0, QStringLiteral("dan"), QStringLiteral("Bank"));
    QCOMPARE(shown_names(filter), QStringList({"dan"}));
    filter.set_text(QStringLiteral("nb")); // name and issuer are not one text here either
    QCOMPARE(shown_names(filter), QStringList());
    filter.set_text(QStringLiteral("a"));

    // Another source replaces the keys of the first.
    list.reset(accounts({"zed", "anna"}));
    filter.setSourceModel(&list);
    QCOMPARE(shown_names(filter), QStringList({"anna"}));
}

void tst_AccountFilter::selected_row_is_the_shown_row()
{
    AccountListModel list;
    list.reset(accounts(LIST));
    AccountFilter filter;
    filter.setSourceModel(&list);
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.set_selected(list.accounts().at(3)); // carol
    QCOMPARE(filter.selected_row(), 3);
    filter.set_text(QStringLiteral("o"));
    QCOMPARE(filter.selected_row(), 1);
    filter.set_text(QStringLiteral("alice"));
    QCOMPARE(filter.selected_row(), -1);
    list.set_selected(std::nullopt);
    filter.set_text(QString());
    QCOMPARE(filter.selected_row(), -1);
}

QTEST_MAIN(tst_AccountFilter)
#include "tst_account_filter.moc"
