#pragma once
// The maintenance window as the program builds it (every page registered), shown and driven
// through its own controls: tabs chosen on the tab bar, buttons clicked, fields typed.
#include "link/controller.h"
#include "maintenance/datapages.h"
#include "maintenance/maintenancewindow.h"
#include "maintenance/motioniopages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "settle.h"

#include <memory>
#include <string>

namespace mvx::test {

class Console {
public:
    Console()
    {
        maint::registerMotionTuningIoPages();
        maint::registerDataPages();
        window = std::make_unique<maint::TFmain_KVX>(nullptr, link::CurrentController());
    }
    ~Console()
    {
        if (window && window->isVisible()) window->close();
    }

    void show()
    {
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }
    // The controller work of the actions so far has ended and shown its results.
    bool settle() { return Settle(*window); }
    // Presses and releases the left button at `at` of a widget (a joystick box: a jog hold).
    static void pressRelease(QWidget* w, QPoint at)
    {
        QTest::mousePress(w, Qt::LeftButton, {}, at);
        QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    }
    // Clicks the tab of the page `objectName` on the tab bar.
    void openPage(const char* objectName)
    {
        QTabWidget* tabs = window->pageControl();
        const int index = tabs->indexOf(window->page(objectName));
        ASSERT_GE(index, 0) << objectName;
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_EQ(tabs->currentIndex(), index) << objectName;
        settle();
    }
    template <class T = QWidget>
    T* child(const char* name) const
    {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // A child of one page (two pages may hold controls of one name).
    template <class T = QWidget>
    T* childOf(const char* page, const QString& name) const
    {
        T* w = window->page(page)->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << page << " " << name.toStdString();
        return w;
    }
    void click(const char* name)
    {
        QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton);
        settle();
    }
    // A radio button or check box: clicked on its indicator.
    void tick(const char* name)
    {
        QAbstractButton* b = child<QAbstractButton>(name);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
    // Replaces a field's text as the user would: select all, type.
    void type(const char* name, const QString& text)
    {
        auto* e = child<QLineEdit>(name);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    // Types `text` into a cell of a grid: F2 opens its editor, Enter ends it.
    static void editCell(QTableWidget* grid, int row, int column, const QString& text)
    {
        grid->setFocus();
        grid->setCurrentCell(row, column);
        QTest::keyClick(grid, Qt::Key_F2);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, grid);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) line->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    QString logText() const { return window->logPane()->toPlainText(); }
    bool logged(const QString& part) const { return logText().contains(part); }

    std::unique_ptr<maint::TFmain_KVX> window;
};

}  // namespace mvx::test
