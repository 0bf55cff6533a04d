// The care for a busy portal with several tabs: two busy answers in a row give a tab up, a
// stretch of answers without a busy one gives it back, and a tab given back that meets the busy
// portal again at once makes the next stretch twice as long.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tessel_analyzer/services/tab_backoff.hpp"

namespace tessel::services {
namespace {

std::string calm(int answers) {
    return std::string(static_cast<std::size_t>(answers), 'c');
}

std::string unchanged(int answers) {
    return std::string(static_cast<std::size_t>(answers), '.');
}

struct Case {
    const char* name;
    std::size_t tabs;
    // 'b' a busy answer, 'c' one without a busy message.
    std::string answers;
    // Per answer: '-' a tab given up, '+' one given back, '.' no change.
    std::string changes;
    std::size_t working;
};

// The changes that the answers bring, one character per answer.
std::string changes_of(TabBackoff& backoff, const std::string& answers) {
    std::string changes;
    for (const char answer : answers) {
        switch (backoff.count(answer == 'b')) {
            case TabBackoff::Change::none:
                changes += '.';
                break;
            case TabBackoff::Change::give_up:
                changes += '-';
                break;
            case TabBackoff::Change::give_back:
                changes += '+';
                break;
        }
    }
    return changes;
}

TEST(TabBackoff, GivesTabsUpAndBack) {
    const Case cases[] = {
        {"two busy in a row give one up", 3, "bb", ".-", 2},
        {"busy answers apart give none up", 3, "bcbcb", ".....", 3},
        {"never below one tab", 3, "bbbbbb", ".-.-..", 1},
        {"one tab is never given up or back", 1, "bb" + calm(30), unchanged(32), 1},
        {"all tabs at work: calm answers change nothing", 4, calm(50), unchanged(50), 4},
        {"a stretch of calm answers gives one back", 3, "bb" + calm(20), ".-" + unchanged(19) + "+",
         3},
        {"a busy answer restarts the stretch", 3, "bb" + calm(19) + "b" + calm(20),
         ".-" + unchanged(20) + unchanged(19) + "+", 3},
        {"back up to the tabs chosen, one stretch each", 4, "bbbbbb" + calm(60),
         ".-.-.-" + unchanged(19) + "+" + unchanged(19) + "+" + unchanged(19) + "+", 4},
        {"a tab given back and given up again at once doubles the stretch", 2,
         "bb" + calm(20) + "bb" + calm(40), ".-" + unchanged(19) + "+" + ".-" + unchanged(39) + "+",
         2},
        {"a tab given up after a whole stretch keeps it", 2,
         "bb" + calm(20) + calm(25) + "bb" + calm(20),
         ".-" + unchanged(19) + "+" + unchanged(25) + ".-" + unchanged(19) + "+", 2},
    };
    for (const Case& test : cases) {
        TabBackoff backoff(test.tabs);
        EXPECT_EQ(changes_of(backoff, test.answers), test.changes) << test.name;
        EXPECT_EQ(backoff.working(), test.working) << test.name;
    }
}

// A portal that stays busy because of the tabs that work on it: every tab given back meets
// busy answers at once. The stretch grows to its longest, and the tabs stay down most of the
// time instead of pressing the portal again every twenty answers.
TEST(TabBackoff, APortalKeptBusyByTheTabsIsNotPressedAgainAndAgain) {
    TabBackoff backoff(2);
    changes_of(backoff, "bb");
    int given_back = 0;
    for (int round = 0; round < 12; ++round) {
        const std::string changes = changes_of(backoff, calm(backoff.stretch()) + "bb");
        given_back += static_cast<int>(std::count(changes.begin(), changes.end(), '+'));
    }
    EXPECT_EQ(backoff.stretch(), TabBackoff::LONGEST_STRETCH);
    EXPECT_EQ(given_back, 12);
    EXPECT_EQ(backoff.working(), 1u);
    // Fewer than one answer in a hundred now comes while the extra tab works.
    const std::string changes = changes_of(backoff, calm(TabBackoff::LONGEST_STRETCH) + "bb");
    EXPECT_EQ(changes, std::string(TabBackoff::LONGEST_STRETCH - 1, '.') + "+.-");
}

}  // namespace
}  // namespace tessel::services
