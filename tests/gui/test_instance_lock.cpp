// The single-instance lock on the program's own port 47833, between real processes.

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include "gui_test_support.hpp"

namespace tessel::test {
namespace {

// A TCP port belongs to the whole machine, so these tests cannot run beside each other or beside a
// running copy of the program: whichever process listens first changes what the others see.
constexpr quint16 kInstancePort = 47833;
// Milliseconds for one wait. read_until waits anew for each piece of output, so a whole read can
// take longer than this.
constexpr int kWaitMs = 30000;

class InstanceLock : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_application();
        ASSERT_TRUE(folder.isValid());
    }

    // Starts the probe on a settings folder of its own.
    std::unique_ptr<QProcess> start_probe(const QString& name) {
        // The test owns the process. Destroying a QProcess kills a child that still runs, so a
        // test that stops early on a failed ASSERT leaves no probe holding the port.
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(TESSEL_GUI_PROBE));
        process->setArguments({folder.filePath(name)});
        process->start();
        // EXPECT, since ASSERT returns without a value and cannot stand in a function that returns
        // one.
        EXPECT_TRUE(process->waitForStarted(kWaitMs));
        return process;
    }

    // Reads the probe's output up to and including the expected line; all of it is returned.
    static QString read_until(QProcess& process, const QString& line) {
        QString seen;
        // The whole text gathered so far is searched, because a line may arrive split over several
        // reads.
        while (!seen.contains(line + "\n")) {
            // False on a timeout and also when the process has ended with nothing left to read.
            // The text so far is still returned, so the caller has to check that the line is in
            // it.
            if (!process.waitForReadyRead(kWaitMs)) {
                break;
            }
            seen += QString::fromUtf8(process.readAll());
        }
        return seen;
    }

    QTemporaryDir folder;
};

TEST_F(InstanceLock, SecondProcessIsRefusedAndLockIsFreeAfterNormalClose) {
    auto first = start_probe("first");
    ASSERT_TRUE(read_until(*first, "ready").contains("ready\n"));

    const QString second_folder = folder.filePath("second/.tessel_analyzer");
    QDir().mkpath(second_folder);
    write_text_file(second_folder + "/config.ini", "[login]\nmobile = 1\n");
    auto second = start_probe("second/.tessel_analyzer");
    const QString output = read_until(*second, "closed");
    EXPECT_TRUE(output.contains("\nbox|已在运行|程序已在运行，请勿重复打开。\n"))
        << output.toStdString();
    EXPECT_TRUE(output.endsWith("closed\n")) << output.toStdString();
    EXPECT_TRUE(read_until(*first, "attention").contains("attention\n"))
        << "the running window comes to the front";
    ASSERT_TRUE(second->waitForFinished(kWaitMs));
    EXPECT_EQ(second->exitCode(), 0);
    QFile settings(second_folder + "/config.ini");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), "[login]\nmobile = 1\n") << "the refused start writes nothing";
    auto fourth = start_probe("fourth/.tessel_analyzer");
    EXPECT_TRUE(read_until(*fourth, "closed").contains("box|已在运行|"));
    EXPECT_TRUE(QDir(folder.filePath("fourth/.tessel_analyzer")).exists())
        << "the settings folder is created before the lock";

    first->write("close\n");
    ASSERT_TRUE(read_until(*first, "closed").contains("closed\n"));
    ASSERT_TRUE(first->waitForFinished(kWaitMs));

    auto third = start_probe("third");
    EXPECT_TRUE(read_until(*third, "ready").contains("ready\n"))
        << "a new start takes the lock again at once";
    third->write("close\n");
    EXPECT_TRUE(third->waitForFinished(kWaitMs));
}

// Two starts in a row: each start right after the previous window has closed, while its
// process still ends (the probe takes a second for that), opens its window.
TEST_F(InstanceLock, StartsRightAfterACloseOpenTheirWindow) {
    auto previous = start_probe("settings");
    ASSERT_TRUE(read_until(*previous, "ready").contains("ready\n"));
    for (int start = 0; start < 4; ++start) {
        SCOPED_TRACE(start);
        previous->write("close\n");
        ASSERT_TRUE(previous->waitForBytesWritten(kWaitMs));
        ASSERT_TRUE(read_until(*previous, "closed").contains("closed\n"));
        auto next = start_probe("settings");
        const QString output = read_until(*next, "ready");
        EXPECT_TRUE(output.contains("ready\n")) << output.toStdString();
        EXPECT_FALSE(output.contains("box|")) << output.toStdString();
        EXPECT_TRUE(previous->waitForFinished(kWaitMs));
        previous = std::move(next);
    }
    previous->write("close\n");
    EXPECT_TRUE(previous->waitForFinished(kWaitMs));
}

// A holder of the port that does not answer, as a window whose process is still ending: the
// start waits for the port and opens its window once it is free.
TEST_F(InstanceLock, StartWaitsForAPortHolderThatDoesNotAnswer) {
    auto holder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(holder->listen(QHostAddress::LocalHost, kInstancePort));
    auto probe = start_probe("settings");
    QThread::msleep(1500);
    holder.reset();
    const QString output = read_until(*probe, "ready");
    EXPECT_TRUE(output.contains("ready\n")) << output.toStdString();
    EXPECT_FALSE(output.contains("box|")) << output.toStdString();
    probe->write("close\n");
    EXPECT_TRUE(probe->waitForFinished(kWaitMs));
}

// One that keeps the port for good refuses the start after the wait, with the box and a line
// in the log.
TEST_F(InstanceLock, AnotherProgramOnThePortRefusesTheStart) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, kInstancePort));
    auto probe = start_probe("settings");
    const QString output = read_until(*probe, "closed");
    EXPECT_TRUE(output.contains("box|已在运行|")) << output.toStdString();
    EXPECT_TRUE(probe->waitForFinished(kWaitMs));
    QFile log(folder.filePath("settings/tessel-analyzer.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("程序已在运行，本次启动不打开窗口"));
}

TEST_F(InstanceLock, TheProgramHoldsThePortWhileItRuns) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps the real program away from the settings in the user's own home folder; the offscreen
    // platform lets it run without a display.
    environment.insert("HOME", folder.filePath("home"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.setProgram(QStringLiteral(TESSEL_GUI_PROGRAM));
    program.start();
    ASSERT_TRUE(program.waitForStarted(kWaitMs));
    bool taken = false;
    // Polls by trying to take the port itself: a failed listen means that somebody holds it. With
    // 300 tries and 20 ms between them, it gives up after about 6 seconds of sleep.
    for (int i = 0; i < 300 && !taken; ++i) {
        QTcpServer probe;
        taken = !probe.listen(QHostAddress::LocalHost, kInstancePort);
        if (!taken) {
            // The port is given back before the pause, otherwise the test would itself keep the
            // program from taking it.
            probe.close();
            QThread::msleep(20);
        }
    }
    EXPECT_TRUE(taken) << "the program takes port 47833";
    EXPECT_TRUE(QDir(folder.filePath("home/.tessel_analyzer")).exists());
    program.kill();
    // The port is released when the process ends, and kill() does not wait for that.
    program.waitForFinished(kWaitMs);

    QTcpServer after;
    EXPECT_TRUE(after.listen(QHostAddress::LocalHost, kInstancePort))
        << "the port is free once the process has ended";
}

}  // namespace
}  // namespace tessel::test
