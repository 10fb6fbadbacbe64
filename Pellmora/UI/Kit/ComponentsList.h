#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace pellmora {

class LinkButton;

// A long list shown a portion at a time: the first rows separated by dividers and, while rows
// remain hidden, a "Show N more" link that reveals up to a hundred more. Only shown rows are
// ever built.
class ExpandableList : public QWidget {
    Q_OBJECT
public:
    // Builds the row of the item at an index.
    using RowFactory = std::function<QWidget *(int index)>;

    static constexpr int kStep = 100;

    ExpandableList(int count, int initialCount, RowFactory row, QWidget *parent = nullptr);

    template <typename Item, typename Make>
    static ExpandableList *of(const QList<Item> &items, int initialCount, Make make)
    {
        return new ExpandableList(int(items.size()), initialCount,
                                  [items, make](int i) -> QWidget * { return make(items.at(i)); });
    }

    // A new list of items under the same limit.
    void setItems(int count, RowFactory row);
    // The same with a key per item that changes whenever its row would look different: a row
    // whose key at its place is unchanged is kept as it is (with its focus and hover), so a
    // refresh that changes nothing rebuilds nothing.
    using RowKeys = std::vector<size_t>;
    void setItems(int count, RowFactory row, RowKeys keys);

    int count() const { return m_count; }
    int shownCount() const;
    std::optional<int> limit() const { return m_limit; }
    // The number the button offers, or 0 when every item is shown (and there is no button).
    int moreCount() const;
    QString moreText() const;
    LinkButton *moreButton() const { return m_button; }
    QList<QWidget *> rows() const { return m_rows; }
    int dividerCount() const { return int(m_dividers.size()); }

    void showMore();

private:
    void rebuild(const RowKeys &previous = {});
    QWidget *makeRow(int index);
    void extendTo(int shown);
    void updateButton();

    int m_count;
    int m_initialCount;
    RowFactory m_row;
    RowKeys m_keys; // empty when the rows have no keys
    std::optional<int> m_limit;
    QVBoxLayout *m_layout;
    QList<QWidget *> m_rows;
    QList<QWidget *> m_dividers;
    LinkButton *m_button;
};

// A thin full-width line between rows.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace pellmora
