#pragma once

// What the operator does with the keyboard and the mouse, for tests that drive pages
// through their real widgets.

#include <QComboBox>
#include <QLineEdit>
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

}  // namespace lbtest
