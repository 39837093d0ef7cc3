/*
 * Splits a line at its tabs and places each field in the column of the same index. FieldRects does
 * all the measuring; paint and FieldRectsOf both call it with the list's own font, so the
 * rectangles reported are those drawn.
 */
#include "ListColumns.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>

namespace orvelta {

namespace {

constexpr int kPadding = 3; // between a number and the next column

QStringList Fields(const QString& line) {
    return line.split(QLatin1Char('\t'));
}

// Numbers stand against their right edge, so blanks that pad them on the
// right would only move them.
QString Shown(const QString& field, bool number) {
    return number ? field.trimmed() : field;
}

} // namespace

QList<QRect> FieldRects(const QString& line, const QList<TListColumn>& columns, const QFontMetrics& metrics,
                        const QRect& lineRect) {
    const QStringList fields = Fields(line);
    QList<QRect> rects;
    // Fields beyond the last column get no rectangle and are not drawn.
    for (qsizetype i = 0; i < fields.size() && i < columns.size(); ++i) {
        const TListColumn& column = columns[i];
        const int left = lineRect.left() + column.Left;
        // QRect::right() is the last pixel inside, so 1 is added to make it exclusive like
        // column.Right.
        const int right = column.Right > 0 ? lineRect.left() + column.Right : lineRect.right() + 1;
        const int width = metrics.horizontalAdvance(Shown(fields[i], column.Number));
        QRect rect(left, lineRect.top(), std::min(width, right - left), lineRect.height());
        // In a column from 290 to 360 a number 30 wide covers 327 to 356, leaving 3 pixels free.
        // One 90 wide is cut to 70 and fills 290 to 359, giving up the padding rather than
        // crossing the left edge.
        if (column.Number)
            rect.moveRight(std::max(left + rect.width(), right - kPadding) - 1);
        rects << rect;
    }
    return rects;
}

// The list is also the Qt parent and deletes the delegate, so m_list stays valid for the
// delegate's use.
TColumnListDelegate::TColumnListDelegate(QListWidget* list, QList<TListColumn> columns, int lineHeight)
    : QStyledItemDelegate(list), m_columns(std::move(columns)), m_list(list), m_lineHeight(lineHeight) {}

QSize TColumnListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {m_list->viewport()->width(), m_lineHeight};
}

void TColumnListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = m_list->palette();
    painter->fillRect(option.rect, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
    painter->setPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
    painter->setFont(m_list->font());
    const QString line = index.data().toString();
    const QList<QRect> rects = FieldRects(line, m_columns, QFontMetrics(m_list->font()), option.rect);
    const QStringList fields = Fields(line);
    // There are never more rectangles than fields or columns, so i is valid in both lists.
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const bool number = m_columns[i].Number;
        painter->drawText(rects[i], Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                          Shown(fields[i], number));
    }
}

QList<QRect> TColumnListDelegate::FieldRectsOf(int row) const {
    const QListWidgetItem* item = m_list->item(row);
    // A row outside the list has no item and gives an empty result.
    if (!item)
        return {};
    return FieldRects(item->text(), m_columns, QFontMetrics(m_list->font()), m_list->visualItemRect(item));
}

} // namespace orvelta
