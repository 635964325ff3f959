#pragma once

#include <QSortFilterProxyModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// A text as the search compares it: decomposed (NFD), without its combining marks, case-folded. "Jürgen" and
// "JURGEN" both become "jurgen".
QString search_key(const QString &text);

// The account list as the search shows it: the rows of the source (an AccountListModel) whose name or issuer
// holds the search text, ignoring case and accents, in the source's order. Each source row's key is made once,
// when the row arrives or changes, so a new search text only compares keys. Row numbers the view hands out are
// the proxy's: source_row() turns them into the source's before an operation is called.
class AccountFilter : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE set_text NOTIFY text_changed FINAL)
    // A search text is set (one that holds anything once normalised): an empty list then means no match.
    Q_PROPERTY(bool filtering READ filtering NOTIFY text_changed FINAL)

public:
    explicit AccountFilter(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;

    QString text() const { return m_text; }
    void set_text(const QString &text);
    bool filtering() const { return !m_needle.isEmpty(); }

    // The source row of the shown row; -1 out of range.
    Q_INVOKABLE int source_row(int row) const;
    // The first shown row marked selected; -1 when the selected account is not shown (or none is selected).
    Q_INVOKABLE int selected_row() const;

Q_SIGNALS:
    void text_changed();

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex &source_parent) const override;

private:
    QString key_of(int source_row) const;
    void make_keys();
    void rebuild_keys();
    void update_keys(const QModelIndex &first, const QModelIndex &last, const QList<int> &roles);

    QString m_text;
    QString m_needle;         // m_text as a key
    QStringList m_keys;       // one per source row: name and issuer as keys, a line break between them
    bool m_keys_stale = true; // m_keys is empty until a search needs it
    QList<QMetaObject::Connection> m_source_connections;
};
