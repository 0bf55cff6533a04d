#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/portal_standin.hpp"
#include "support/test_browser.hpp"
#include "support/virtual_display.hpp"
#include "support/window_manager.hpp"
#include "tessel_analyzer/services/batch_options.hpp"

namespace tessel::services::testing {

// A job of residents on the portal stand-in in a browser with windows, on a virtual display of
// its own with a window manager (openbox), as on a person's desktop. Skipped where Xvfb, openbox
// or xdotool is not installed.
class WindowedJob : public ::testing::Test {
  protected:
    static constexpr int kPersons = 16;

    void SetUp() override;
    void TearDown() override;

    static std::string id_of(int position);
    // A sheet of kPersons residents, each answered after a short delay, and a job of it with
    // `tabs` tabs and a short pause between persons.
    BatchOptions job_of_residents(int tabs);
    // Every person of the job's result is a resident, searched once (and the unit too when
    // asked).
    void expect_every_resident_once(const BatchOptions& job) const;

    std::optional<crawler::testing::VirtualDisplay> display_;
    std::optional<crawler::testing::WindowManager> window_manager_;
    PortalStandIn standin_;
    crawler::testing::TempFolder folder_;
    const int port_ = crawler::testing::free_port();
};

}  // namespace tessel::services::testing
