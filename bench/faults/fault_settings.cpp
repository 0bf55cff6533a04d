/*
 * Turns the benchmark's command line into Options, and those into the ordered list of jobs with a
 * text for each. parse_options reads name and value pairs over the defaults, passing most numbers
 * through number_list or number for their range. settings_of then expands the lists into Setting
 * values, the matrix first and the single-fault jobs after it, and setting_text puts one of them
 * into words.
 */
#include "fault_settings.hpp"

#include <sstream>
#include <stdexcept>

namespace tessel::bench {
namespace {

// The usage text and the error in parse_options spell this number out, so the three have to change
// together.
constexpr std::size_t MIN_PERSONS = 16;

// Appended to the errors about a missing value, an unknown argument and too few persons. The
// defaults named here repeat the initialisers of Options and must follow them.
const char* const USAGE =
    "usage: bench_faults [--persons N] [--tabs 1,4] [--matrix 1] [--page-faults 0,5,10]\n"
    "                    [--busy 0,5] [--steady-busy 30] [--crashes 5] [--kill-browser 1]\n"
    "                    [--login-back 0] [--failing-person 0] [--freeze 0] [--stops 0]\n"
    "                    [--stop-waits all] [--seed 7] [--keep-lines FOLDER]\n"
    "  --persons N        persons per job (default 200, at least 16)\n"
    "  --tabs LIST        lookup tab counts (default 1,4)\n"
    "  --matrix N         0 leaves out the jobs of --page-faults x --busy and the steadily\n"
    "                     busy job (default 1)\n"
    "  --page-faults LIST percent of searches answered with a page fault (default 0,5,10)\n"
    "  --busy LIST        percent of searches answered busy (default 0,5)\n"
    "  --steady-busy P    a further job per tab count above 1 with P percent busy answers and\n"
    "                     no page faults; 0 leaves it out (default 30)\n"
    "  --crashes P        a further job per tab count in which the page of the tab that\n"
    "                     searches P percent of the persons crashes; 0 leaves it out (default 5)\n"
    "  --kill-browser N   1: a further job per tab count in which all of the browser's\n"
    "                     processes are killed once, halfway; 0 leaves it out (default 1)\n"
    "  --login-back S     a further job per tab count whose portal login ends after half the\n"
    "                     persons' searches and is made again S seconds later; 0 leaves it out\n"
    "                     (default 0)\n"
    "  --failing-person N 1: a further job per tab count with one person (the fourth) whose\n"
    "                     every payment search the portal answers with HTTP 500; 0 leaves it\n"
    "                     out (default 0)\n"
    "  --freeze S         a further job per tab count in which the program and its browser are\n"
    "                     stopped (SIGSTOP) S seconds once, halfway; 0 leaves it out (default 0)\n"
    "  --stops N          N stops (SIGINT) at each of the program's waits, timed to its exit;\n"
    "                     0 leaves them out (default 0)\n"
    "  --stop-waits LIST  the waits of --stops: answer, login, way, pause, spare, rest (jobs of\n"
    "                     tessel-query), probe, connect, quit (the browser layer's own waits)\n"
    "                     or all (default all)\n"
    "  --seed N           seed of the stand-in's draws, of the crashed persons and of the\n"
    "                     stops' moments (default 7)\n"
    "  --keep-lines FOLDER every job's and every stop's lines, with their times, into a file\n"
    "                     of their own in FOLDER (job1.txt, ..., stop-<wait>-<n>.txt)";

// Splits at commas and checks both bounds inclusively: "0,5,10" with 0 to 100 gives {0, 5, 10}.
// Order and duplicates are kept, so "--tabs 4,4" runs the jobs of four tabs twice.
std::vector<int> number_list(const std::string& text, int least, int most) {
    std::vector<int> numbers;
    std::stringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        const int number = std::stoi(item);
        if (number < least || number > most) {
            throw std::invalid_argument(item + " is not from " + std::to_string(least) + " to " +
                                        std::to_string(most));
        }
        numbers.push_back(number);
    }
    // Reached for an empty text, from which getline takes no item. A lone comma gives one empty
    // item instead, and stoi throws on that.
    if (numbers.empty()) {
        throw std::invalid_argument("an empty list");
    }
    return numbers;
}

// Shares the parsing and range check of the lists; front() has an element because number_list
// throws on an empty one.
int number(const std::string& text, int least, int most) {
    return number_list(text, least, most).front();
}

}  // namespace

Options parse_options(int argc, char** argv) {
    Options options;
    // Starts past the program's name and uses up two arguments per pass, the second through
    // ++index below. A repeated option replaces its earlier value: "--tabs 1 --tabs 4" leaves {4}.
    for (int index = 1; index < argc; ++index) {
        const std::string name = argv[index];
        // Checked before the name is looked at, so argv is not read past its last argument.
        if (index + 1 >= argc) {
            throw std::invalid_argument(name + " needs a value\n" + USAGE);
        }
        const std::string value = argv[++index];
        if (name == "--persons") {
            options.persons = std::stoul(value);
        } else if (name == "--tabs") {
            options.tabs = number_list(value, 1, 4);
        } else if (name == "--matrix") {
            // The switches take 0 or 1; a 2 is refused by the range check rather than read as
            // true.
            options.matrix = number(value, 0, 1) == 1;
        } else if (name == "--page-faults") {
            options.page_fault_percents = number_list(value, 0, 100);
        } else if (name == "--busy") {
            options.busy_percents = number_list(value, 0, 100);
        } else if (name == "--steady-busy") {
            options.steady_busy_percent = number(value, 0, 100);
        } else if (name == "--crashes") {
            options.crash_percent = number(value, 0, 100);
        } else if (name == "--kill-browser") {
            options.kill_browser = number(value, 0, 1) == 1;
        } else if (name == "--login-back") {
            options.login_back_seconds = number(value, 0, 3600);
        } else if (name == "--failing-person") {
            options.failing_person = number(value, 0, 1) == 1;
        } else if (name == "--freeze") {
            options.freeze_seconds = number(value, 0, 3600);
        } else if (name == "--stops") {
            options.stops = number(value, 0, 1000);
        } else if (name == "--stop-waits") {
            // Drops the default "all" first; left in the set, it would still select every wait
            // beside the names given.
            options.stop_waits.clear();
            std::stringstream items(value);
            for (std::string item; std::getline(items, item, ',');) {
                options.stop_waits.insert(item);
            }
        } else if (name == "--keep-lines") {
            options.lines_folder = value;
            // Made while parsing, so a folder that cannot be created ends the benchmark before a
            // job runs. An existing folder is accepted.
            std::filesystem::create_directories(options.lines_folder);
        } else if (name == "--seed") {
            options.seed = static_cast<unsigned>(std::stoul(value));
        } else {
            throw std::invalid_argument("unknown argument " + name + "\n" + USAGE);
        }
    }
    // Checked after the loop, once the last --persons value is known.
    if (options.persons < MIN_PERSONS) {
        throw std::invalid_argument(std::string("at least 16 persons\n") + USAGE);
    }
    return options;
}

std::vector<Setting> settings_of(const Options& options) {
    std::vector<Setting> settings;
    // The tab count changes fastest, then page faults, then busy answers. The defaults give 2 x 3
    // x 2 = 12 jobs here, one steadily busy job and four with browser faults, 17 in all.
    if (options.matrix) {
        for (const int busy : options.busy_percents) {
            for (const int faults : options.page_fault_percents) {
                for (const int tabs : options.tabs) {
                    // Positional: the values must follow the order of Setting's first three
                    // members, all int, so a swap would compile unnoticed.
                    settings.push_back({tabs, faults, busy});
                }
            }
        }
        // Inside the matrix branch, so --matrix 0 drops these jobs too.
        if (options.steady_busy_percent > 0) {
            for (const int tabs : options.tabs) {
                // With tabs 1,4 and the default share this adds the single job {4, 0, 30}.
                if (tabs > 1) {
                    settings.push_back({tabs, 0, options.steady_busy_percent});
                }
            }
        }
    }
    // Designated initialisers leave the other members at their defaults, so each of these jobs has
    // one kind of fault and no page faults or busy answers.
    for (const int tabs : options.tabs) {
        if (options.crash_percent > 0) {
            settings.push_back({.tabs = tabs, .crash_percent = options.crash_percent});
        }
        if (options.kill_browser) {
            settings.push_back({.tabs = tabs, .kill_browser = true});
        }
    }
    // A loop of its own, so that the outside events follow the browser faults of all tab counts
    // instead of alternating with them.
    for (const int tabs : options.tabs) {
        if (options.login_back_seconds > 0) {
            settings.push_back({.tabs = tabs, .login_back_seconds = options.login_back_seconds});
        }
        if (options.failing_person) {
            settings.push_back({.tabs = tabs, .failing_person = true});
        }
        if (options.freeze_seconds > 0) {
            settings.push_back({.tabs = tabs, .freeze_seconds = options.freeze_seconds});
        }
    }
    return settings;
}

// The first three figures appear even when 0, the rest when set. Four tabs with 5 percent crashes
// read "4 tab(s), 0 % page faults, 0 % busy, 5 % of the persons' pages crashed".
std::string setting_text(const Setting& s) {
    std::string text = std::to_string(s.tabs) + " tab(s), " + std::to_string(s.page_fault_percent) +
                       " % page faults, " + std::to_string(s.busy_percent) + " % busy";
    if (s.crash_percent > 0) {
        text += ", " + std::to_string(s.crash_percent) + " % of the persons' pages crashed";
    }
    if (s.kill_browser) {
        text += ", the browser killed halfway";
    }
    if (s.login_back_seconds > 0) {
        text += ", the login ended halfway and made again " + std::to_string(s.login_back_seconds) +
                " s later";
    }
    if (s.failing_person) {
        text += ", one person the portal always fails on";
    }
    if (s.freeze_seconds > 0) {
        text += ", the program and its browser frozen " + std::to_string(s.freeze_seconds) +
                " s halfway";
    }
    return text;
}

}  // namespace tessel::bench
