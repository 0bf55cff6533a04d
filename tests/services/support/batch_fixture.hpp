#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/portal_standin.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/services/batch_options.hpp"

namespace tessel::services::testing {

using Progress = std::vector<std::pair<std::size_t, std::size_t>>;

// A person of a test sheet: a name and an ID number (empty: a person without one).
struct Person {
    std::string name;
    std::string id_number;
};

// Whole batches on the portal stand-in in one headless Chromium for the suite, with a fresh
// folder, fresh stand-in state and the caller's reports collected for each test.
class BatchFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // Writes a person workbook with the given persons; sets each one's scenario.
    std::string person_sheet(const std::vector<std::pair<Person, std::string>>& persons);

    // A batch of the sheet on the stand-in, with a partial result, collecting the reports.
    BatchOptions options(const std::string& input);

    static std::vector<std::string> column(const std::vector<PersonRecord>& records,
                                           const char* key);

    static inline std::unique_ptr<PortalStandIn> standin_;
    static inline std::unique_ptr<crawler::testing::TestBrowser> browser_;
    crawler::testing::TempFolder folder_;
    Progress progress_;
    std::vector<std::string> statuses_;
};

}  // namespace tessel::services::testing
