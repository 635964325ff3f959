#include "screens/account_filter.h"

#include "screens/account_list_model.h"

#include <algorithm>

namespace {

// Letters that carry their mark in their shape, so no decomposition takes it off, written as people type them
// on a keyboard without them: "lodz" finds "Łódź", "strasse" finds "Straße".
QStringView plain_letters(QChar c)
{
    switch (c.unicode()) {
    case u'ł': case u'Ł': return u"l";
    case u'ø': case u'Ø': return u"o";
    case u'đ': case u'Đ': case u'ð': case u'Ð': return u"d";
    case u'ß': case u'ẞ': return u"ss";
    case u'æ': case u'Æ': return u"ae";
    case u'œ': case u'Œ': return u"oe";
    case u'þ': case u'Þ': return u"th";
    case u'ı': return u"i";
    case u'ħ': case u'Ħ': return u"h";
    case u'ŧ': case u'Ŧ': return u"t";
    default: return {};
    }
}

} // namespace

QString search_key(const QString &text)
{
    // Most names are plain ASCII: no marks to drop, and lower case is their case folding.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        return text.toLower();
    }
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            break;
        default:
            if (const QStringView plain = plain_letters(c); !plain.isEmpty()) {
                key.append(plain);
            } else {
                key.append(c);
            }
        }
    }
    return key.toCaseFolded();
}

AccountFilter::AccountFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void AccountFilter::setSourceModel(QAbstractItemModel *source)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_source_connections)) {
        disconnect(connection);
    }
    m_source_connections.clear();
    // Connected before the base class connects its own handlers, so the keys are in step with the source by the
    // time it asks filterAcceptsRow about new or changed rows.
    if (source) {
        m_source_connections = {
            connect(source, &QAbstractItemModel::modelReset, this, &AccountFilter::rebuild_keys),
            connect(source, &QAbstractItemModel::layoutChanged, this, &AccountFilter::rebuild_keys),
            connect(source, &QAbstractItemModel::rowsMoved, this, &AccountFilter::rebuild_keys),
            connect(source, &QAbstractItemModel::rowsInserted, this,
                    [this](const QModelIndex &parent, int first, int last) {
                        if (parent.isValid() || m_keys_stale) {
                            return;
                        }
                        QStringList added;
                        added.reserve(last - first + 1);
                        for (int row = first; row <= last; ++row) {
                            added.append(key_of(row));
                        }
                        m_keys.insert(first, last - first + 1, QString());
                        std::move(added.begin(), added.end(), m_keys.begin() + first);
                    }),
            connect(source, &QAbstractItemModel::rowsRemoved, this,
                    [this](const QModelIndex &parent, int first, int last) {
                        if (!parent.isValid() && !m_keys_stale) {
                            m_keys.remove(first, last - first + 1);
                        }
                    }),
            connect(source, &QAbstractItemModel::dataChanged, this, &AccountFilter::update_keys),
        };
    }
    m_keys.clear(); // until rebuilt, rows are keyed as they are asked about
    QSortFilterProxyModel::setSourceModel(source);
    rebuild_keys();
    invalidateFilter();
}

void AccountFilter::set_text(const QString &text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    const QString needle = search_key(text);
    if (needle != m_needle) {
        if (!needle.isEmpty() && m_keys_stale) {
            make_keys();
        }
        // A reset, not invalidateFilter(): widening the search re-inserts the rows range by range, which costs
        // the whole list once per range; a reset maps the rows again in one pass.
        beginResetModel();
        m_needle = needle;
        endResetModel();
    }
    Q_EMIT text_changed();
}

int AccountFilter::source_row(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return -1;
    }
    return mapToSource(index(row, 0)).row();
}

int AccountFilter::selected_row() const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (index(row, 0).data(AccountListModel::SelectedRole).toBool()) {
            return row;
        }
    }
    return -1;
}

bool AccountFilter::filterAcceptsRow(int source_row, const QModelIndex &source_parent) const
{
    if (m_needle.isEmpty() || source_parent.isValid()) {
        return true;
    }
    return source_row < m_keys.size() ? m_keys.at(source_row).contains(m_needle)
                                      : key_of(source_row).contains(m_needle);
}

QString AccountFilter::key_of(int source_row) const
{
    // The records themselves when the source is the account list: its rows' texts pass through one_line().
    if (const auto *list = qobject_cast<const AccountListModel *>(sourceModel())) {
        const Account &account = list->accounts().at(source_row);
        return search_key(account.name().value_or(QString())) + u'\n' +
               search_key(account.issuer().value_or(QString()));
    }
    const QModelIndex at = sourceModel()->index(source_row, 0);
    return search_key(at.data(AccountListModel::NameRole).toString()) + u'\n' +
           search_key(at.data(AccountListModel::IssuerRole).toString());
}

void AccountFilter::rebuild_keys()
{
    // Made when a search starts, not now: a list reset at start-up (10,000 accounts take about 10 ms to key)
    // costs nothing while nobody searches.
    m_keys.clear();
    m_keys_stale = true;
    if (!m_needle.isEmpty()) {
        make_keys();
    }
}

void AccountFilter::make_keys()
{
    m_keys.clear();
    m_keys_stale = false;
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    m_keys.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        m_keys.append(key_of(row));
    }
}

void AccountFilter::update_keys(const QModelIndex &first, const QModelIndex &last, const QList<int> &roles)
{
    const bool text_changed =
        roles.isEmpty() || roles.contains(AccountListModel::NameRole) || roles.contains(AccountListModel::IssuerRole);
    if (!text_changed || first.parent().isValid() || m_keys_stale) {
        return;
    }
    for (int row = first.row(); row <= last.row() && row < m_keys.size(); ++row) {
        m_keys[row] = key_of(row);
    }
}
