// When a person's page faults give the person up: at the third fault, and with other lookups
// under way only once the portal has answered another lookup after the person's first fault.
// What counts is when an answer came, not when its tab got round to reporting it: an answer that
// came before the faults began and was reported after them says nothing of the portal since.
#include <gtest/gtest.h>

#include <string>

#include "tessel_analyzer/services/person_faults.hpp"

namespace tessel::services {
namespace {

struct Case {
    const char* name;
    // One event a moment: 'f' a fault of the person, 'a' another lookup's answer comes and is
    // reported, 'l' an answer that came before every event is reported only now.
    std::string events;
    bool alone;
    // Per fault: 'u' the person is given up on, '.' not.
    std::string given_up;
};

std::string given_up_after(const Case& c) {
    PersonFaults faults;
    const auto start = PersonFaults::Clock::now();
    auto moment = start;
    std::string given_up;
    for (const char event : c.events) {
        moment += std::chrono::milliseconds(1);
        switch (event) {
            case 'f':
                given_up += faults.gives_up(4, "110101199001011237", c.alone, moment) ? 'u' : '.';
                break;
            case 'a':
                faults.answered(moment);
                break;
            case 'l':
                faults.answered(start);
                break;
        }
    }
    return given_up;
}

TEST(PersonFaults, GivesUpOnlyOnFaultsThePortalAnsweredAround) {
    const Case cases[] = {
        {"no answer at all: the portal may be down", "fff", false, "..."},
        {"an answer before the faults, reported late", "flfff", false, "...."},
        {"an answer before the first fault", "afff", false, "..."},
        {"an answer after the first fault", "faff", false, "..u"},
        {"an answer between the second and third", "ffaf", false, "..u"},
        {"an answer after the third fault", "fffaf", false, "...u"},
        {"alone, the count decides", "fff", true, "..u"},
        {"given up stays given up", "faffff", false, "..uuu"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(given_up_after(c), c.given_up) << c.name;
    }
}

TEST(PersonFaults, EachPersonHasFaultsOfTheirOwn) {
    PersonFaults faults;
    const auto start = PersonFaults::Clock::now();
    const auto later = [start](int moments) { return start + std::chrono::milliseconds(moments); };
    faults.gives_up(1, "110101199001011237", false, later(1));
    faults.answered(later(2));
    EXPECT_FALSE(faults.gives_up(2, "110102198506152344", false, later(3)));
    EXPECT_FALSE(faults.gives_up(1, "110101199001011237", false, later(4)));
    EXPECT_TRUE(faults.gives_up(1, "110101199001011237", false, later(5)));
    EXPECT_TRUE(faults.given_up(1, "110101199001011237"));
    EXPECT_FALSE(faults.given_up(2, "110102198506152344"));
    // The same ID number at another sheet position is another person's row.
    EXPECT_FALSE(faults.given_up(7, "110101199001011237"));
}

}  // namespace
}  // namespace tessel::services
