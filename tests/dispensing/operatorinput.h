#pragma once

// What the operator does with the keyboard and the mouse, and what the operator reads,
// for tests that drive pages through their real widgets.

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace lbtest {

// A left click, pressed and released inside the widget.
inline void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Selects the whole text of the edit and types over it; an empty text deletes it.
inline void typeInto(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

// A click on a row of a list or a grid, in the given column. A test fails when the row
// is not shown.
inline void clickRow(QAbstractItemView* view, int row, int column = 0)
{
    const QRect cell = view->visualRect(view->model()->index(row, column));
    ASSERT_TRUE(cell.isValid()) << row << "," << column;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

// Chooses an item of a drop-down list with the arrow keys, as the operator does on the
// closed list. A test fails when the list has no such item.
inline void pick(QComboBox* box, const QString& text)
{
    const int target = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ASSERT_GE(target, 0) << text.toStdString();
    for (int guard = 0; box->currentIndex() != target && guard < 100; ++guard)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(box->currentIndex(), target);
}

// The texts of a column as the operator reads them, top row first.
inline QStringList rowTexts(const QAbstractItemModel* model, int column = 0)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, column).data().toString();
    return out;
}

// The items of a list or the rows of a grid column, top first.
inline QStringList rowTexts(const QAbstractItemView* view, int column = 0)
{
    return rowTexts(view->model(), column);
}

// The items of a drop-down list, top first.
inline QStringList rowTexts(const QComboBox* box)
{
    return rowTexts(box->model(), box->modelColumn());
}

}  // namespace lbtest
