#pragma once

#include <gtest/gtest.h>
#include <QPushButton>
#include <optional>

#include "gui_test_support.hpp"
#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"

namespace tessel::test {

// Whole jobs from the window: the controller offscreen, the engine driving Debian's Chromium
// with a window (on the virtual display that xvfb-run gives the test program) on the portal
// stand-in without login, each test with its own browser port, profile and home folder.
class WindowOnStandIn : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Presses the button (the start or the retry button) and confirms with Enter.
    void press_confirmed(gui::AnalyzerApp& app, QPushButton* button);

    crawler::testing::TempFolder folder_;
    services::testing::PortalStandIn standin_;
    std::optional<crawler::Browser> browser_;
    GuiHarness harness_;
};

}  // namespace tessel::test
