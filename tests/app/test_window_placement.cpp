// Where windows open, under a window manager that frames them (tests/app/with_window_manager.sh):
// the message box opens where it was last time, a window without a remembered place opens over
// the window it belongs to, and no window opens off the screen.
#include "app/dialogs.h"
#include "core/settingsfile.h"
#include "core/inifile.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace mvx;

namespace {

// The window manager frames a window a moment after it maps.
void settle(QWidget* w)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QTest::qWait(300);
}

QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The whole window, frame included, lies on the screen.
void expectOnScreen(const QWidget* w, const char* what)
{
    EXPECT_TRUE(screenArea().contains(w->frameGeometry())) << what << ": frame " << w->frameGeometry().x() << ","
                                                          << w->frameGeometry().y() << " "
                                                          << w->frameGeometry().width() << "x"
                                                          << w->frameGeometry().height();
}

class Placement : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        OpenSettingsFile(mDir.path().toStdString() + "/", "movantrix");
    }
    QTemporaryDir mDir;
};

// A box shown again and again opens where it was: its place never creeps by the frame's size.
// (Its inside is compared: Qt learns the frame of a window some time after it shows.)
TEST_F(Placement, MessageBoxOpensWhereItWasEachTime)
{
    SettingsIni()->writeInteger("Fdialogmsg", "top", 300);
    SettingsIni()->writeInteger("Fdialogmsg", "left", 400);
    std::vector<QPoint> places;
    for (int round = 0; round < 4; ++round) {
        QTimer::singleShot(50, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            settle(box);
            places.push_back(box->geometry().topLeft());
            expectOnScreen(box, "message box");
            QTest::mouseClick(box->findChild<QPushButton*>("BitBtnOk"), Qt::LeftButton);
        });
        EXPECT_EQ(MsgDialog("Round " + std::to_string(round), 0, MbOk), MrOk);
    }
    ASSERT_EQ(places.size(), 4u);
    for (std::size_t i = 1; i < places.size(); ++i)
        EXPECT_EQ(places[i], places[0]) << "showing " << i + 1 << " moved from " << places[0].x() << ","
                                        << places[0].y() << " to " << places[i].x() << "," << places[i].y();
}

QDialog* dialogOf(QWidget* parent, const char* name, QSize size)
{
    auto* d = new QDialog(parent);
    d->setObjectName(name);
    auto* layout = new QVBoxLayout(d);
    layout->addWidget(new QPushButton("OK", d));
    d->resize(size);
    RememberWindowPosition(d, false);
    return d;
}

// Nothing remembered: over the window it belongs to, not in the screen's corner.
TEST_F(Placement, AWindowWithoutARememberedPlaceOpensOverItsParent)
{
    QWidget main;
    main.setObjectName("Fmain");
    main.setGeometry(500, 300, 600, 500);
    main.show();
    settle(&main);
    QDialog* d = dialogOf(&main, "Fchild", QSize(300, 200));
    d->show();
    settle(d);
    const QPoint off = d->frameGeometry().center() - main.frameGeometry().center();
    EXPECT_LE(std::abs(off.x()), 2) << d->frameGeometry().x();
    EXPECT_LE(std::abs(off.y()), 2) << d->frameGeometry().y();
    expectOnScreen(d, "child");
    d->hide();
}

// A remembered place that would put the window (title bar included) off the screen: on it.
TEST_F(Placement, NoWindowOpensOffTheScreen)
{
    QWidget main;
    main.setObjectName("Fmain");
    main.setGeometry(100, 100, 400, 300);
    main.show();
    settle(&main);
    const QRect area = screenArea();
    const struct {
        int Top, Left;
    } rows[] = {{-40, -40}, {0, 0}, {area.height() - 50, area.width() - 50}, {5000, 5000}};
    int n = 0;
    for (const auto& r : rows) {
        const std::string name = "Fstored" + std::to_string(n++);
        SettingsIni()->writeInteger(name, "top", r.Top);
        SettingsIni()->writeInteger(name, "left", r.Left);
        QDialog* d = dialogOf(&main, name.c_str(), QSize(700, 500));
        d->show();
        settle(d);
        expectOnScreen(d, name.c_str());
        d->hide();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
