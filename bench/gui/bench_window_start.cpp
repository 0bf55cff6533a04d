// Time from process start to the first painted main window, and the memory the idle window
// holds, over several runs. Each run is a fresh process of this program in child mode, which
// starts the window exactly as the program's entry does (production services; only the home
// folder is a fresh temporary one and the instance lock takes any free port, so a running
// client does not disturb the measurement).
//
//   bench_gui_window_start [runs]         default 10 runs
#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app_gui/analyzer_app.hpp"
#include "app_gui/event_hook.hpp"

namespace {

constexpr int kIdleMs = 1000;

long long monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Resident and proportional set size of this process in kB, from /proc.
std::pair<long, long> memory_kb() {
    long rss = 0;
    long pss = 0;
    std::ifstream rollup("/proc/self/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with("Rss:")) {
            rss = std::stol(line.substr(4));
        } else if (line.starts_with("Pss:")) {
            pss = std::stol(line.substr(4));
        }
    }
    return {rss, pss};
}

// The child: the window as main() builds it; prints the moment of the first paint and, after
// an idle second, the memory.
int run_child(int argc, char** argv) {
    QApplication application(argc, argv);
    tessel::gui::AppServices services = tessel::gui::production_services();
    services.instance_port = 0;
    QWidget window;
    long long painted_at = 0;
    new tessel::gui::EventHook(&window, [&painted_at](QEvent* event) {
        if (event->type() == QEvent::Paint && painted_at == 0) {
            // Reported once the paint event has been handled.
            QTimer::singleShot(0, [&painted_at] { painted_at = monotonic_ns(); });
        }
        return false;
    });
    tessel::gui::AnalyzerApp app(&window, services);
    window.show();
    QTimer::singleShot(kIdleMs, [&] {
        const auto [rss, pss] = memory_kb();
        std::printf("%lld %ld %ld\n", painted_at, rss, pss);
        std::fflush(stdout);
        application.quit();
    });
    application.exec();
    return painted_at > 0 ? 0 : 1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") {
        return run_child(argc, argv);
    }
    const int runs = argc > 1 ? std::max(1, std::stoi(argv[1])) : 10;
    std::vector<double> start_ms;
    std::vector<double> rss_mb;
    std::vector<double> pss_mb;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        child.setProcessEnvironment(environment);
        child.setProgram(QString::fromLocal8Bit(argv[0]));
        child.setArguments({"--child"});
        const long long started = monotonic_ns();
        child.start();
        if (!child.waitForFinished(30000) || child.exitCode() != 0) {
            std::fprintf(stderr, "run %d failed: %s\n", run + 1,
                         child.readAllStandardError().constData());
            return 1;
        }
        long long painted = 0;
        long rss = 0;
        long pss = 0;
        std::sscanf(child.readAllStandardOutput().constData(), "%lld %ld %ld", &painted, &rss,
                    &pss);
        start_ms.push_back((painted - started) / 1e6);
        rss_mb.push_back(rss / 1024.0);
        pss_mb.push_back(pss / 1024.0);
        std::printf("run %2d: first paint %7.1f ms, idle RSS %6.1f MB, PSS %6.1f MB\n", run + 1,
                    start_ms.back(), rss_mb.back(), pss_mb.back());
    }
    std::printf(
        "median of %d: first paint %.1f ms (max %.1f), idle RSS %.1f MB (max %.1f), "
        "PSS %.1f MB\n",
        runs, median(start_ms), *std::max_element(start_ms.begin(), start_ms.end()), median(rss_mb),
        *std::max_element(rss_mb.begin(), rss_mb.end()), median(pss_mb));
    return 0;
}
