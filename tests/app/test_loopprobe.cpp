// The probe the no-nested-loop tests rely on: it must see a handler that waits by re-entering
// the event loop, and nothing when a handler only hands work on.
#include "support/loopprobe.h"

#include "link/apiwire.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using mvx::test::ProbedApplication;

// Clicks a button whose handler is `handler`, then lets what it queued run.
int nestedDuringClick(const std::function<void(QPushButton&)>& handler)
{
    QPushButton button("probe");
    QObject::connect(&button, &QPushButton::clicked, &button, [&] { handler(button); });
    ProbedApplication::resetNested();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::qWait(30);
    return ProbedApplication::nestedDeliveries();
}

TEST(LoopProbe, SeesAHandlerThatWaitsInTheLoop)
{
    EXPECT_GT(nestedDuringClick([](QPushButton& b) {
                  QTimer::singleShot(0, &b, [] {});
                  QCoreApplication::processEvents();
              }),
              0);
    EXPECT_GT(nestedDuringClick([](QPushButton& b) {
                  QEventLoop loop;
                  QTimer::singleShot(5, &loop, &QEventLoop::quit);
                  QTimer::singleShot(0, &b, [] {});
                  loop.exec();
              }),
              0);
}

TEST(LoopProbe, SeesAHandlerThatBlocksOnTheController)
{
    bool ran = false;
    EXPECT_EQ(nestedDuringClick([&](QPushButton&) { EXPECT_TRUE(mvx::link::RunOffGuiThread([&] { ran = true; })); }), 1);
    EXPECT_TRUE(ran);
}

TEST(LoopProbe, QuietForAHandlerThatHandsWorkOn)
{
    int ran = 0;
    EXPECT_EQ(nestedDuringClick([&](QPushButton& b) { QTimer::singleShot(0, &b, [&] { ++ran; }); }), 0);
    EXPECT_EQ(ran, 1);
}

}  // namespace
