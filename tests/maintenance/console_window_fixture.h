#pragma once
// The whole console window over the pages' simulator (an XYZ group among its groups), opened by
// the test; what the window started ends with the test.
#include "console_fixture.h"
#include "pages_fixture.h"

#include "link/controller.h"
#include "link/transfer.h"

#include <memory>

namespace mvx::test {

class ConsoleWindowTest : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        sim().setTimeScale(0.01);
    }
    void TearDown() override
    {
        console.reset();
        link::CurrentController().state().PositionReadingOn.store(0);
        link::CurrentController().joinWorkers(true);
        link::CurrentController().disconnectTransfer();
        PagesTest::TearDown();
    }
    void open()
    {
        console = std::make_unique<Console>();
        console->show();
    }

    std::unique_ptr<Console> console;
};

}  // namespace mvx::test
