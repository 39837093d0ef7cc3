#pragma once
// A list whose lines are tab-separated fields, drawn in columns that stand
// under the headings above the list: texts from the column's left edge,
// numbers against its right edge, each field clipped to its column, so that a
// wide field never moves the ones after it.
#include <QList>
#include <QRect>
#include <QStyledItemDelegate>

class QFontMetrics;
class QListWidget;

namespace orvelta {

struct TListColumn {
    int Left = 0;  // in the list's coordinates
    int Right = 0; // exclusive; 0 for the last column: up to the list's right edge
    bool Number = false;
};

// Where the fields of line are drawn within lineRect (one rectangle per field,
// as many as the line has fields, at most as many as columns).
QList<QRect> FieldRects(const QString& line, const QList<TListColumn>& columns, const QFontMetrics& metrics,
                        const QRect& lineRect);

class TColumnListDelegate : public QStyledItemDelegate {
public:
    TColumnListDelegate(QListWidget* list, QList<TListColumn> columns, int lineHeight);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The fields' rectangles of the list's line row, as paint draws them.
    QList<QRect> FieldRectsOf(int row) const;

private:
    QList<TListColumn> m_columns;
    QListWidget* m_list;
    int m_lineHeight;
};

} // namespace orvelta
