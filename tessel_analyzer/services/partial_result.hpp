#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tessel_analyzer/person_record.hpp"
#include "tessel_analyzer/services/result_writer.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::services {

// Keeps a batch's partial result on disk while its tabs go on looking persons up. A thread of
// its own writes the latest rows whenever rows have changed since its last write began: one
// write at a time, the rows finished during a write go into the next one, so that a write costs
// no tab any time however long the job's list is. Each write replaces the file whole, so a
// crash or a kill loses only the rows finished since the last write that ended.
//
// A write's cost grows with the rows, so the writer paces itself: after a write that took d,
// it rests WRITE_SPACING times d, at most LONGEST_REST, before the next one begins (at once
// when a tab waits for it in keep_up), and the rows finished meanwhile go into it. So the
// writing thread keeps at most 1 / (1 + WRITE_SPACING) of a processor busy until a write takes
// LONGEST_REST / WRITE_SPACING (about 15 000 rows), and a kill loses at most that rest's worth
// of persons besides the write under way. A stop or the end of the job writes every row.
class PartialResult {
  public:
    // The rows done so far, in sheet order, as a write is to hold them.
    using RowSource = std::function<ResultWriter::Rows()>;

    // How many times a write's own time the writer rests after it, and its longest rest.
    static constexpr int WRITE_SPACING = 199;
    static constexpr Wait::Duration LONGEST_REST = std::chrono::seconds(30);

    // Each write is made within `wait`: a stop cuts short its wait for a file another program
    // holds.
    PartialResult(std::string path, ResultWriter& writer, RowSource rows, Wait wait);
    ~PartialResult();
    PartialResult(const PartialResult&) = delete;
    PartialResult& operator=(const PartialResult&) = delete;

    // A row has changed (stored already, so that the next write's rows hold it).
    void rows_changed();

    // For a batch of one tab, before it takes the next person's answer: waits until a write
    // that holds every row changed so far has ended, so that each person is on disk before the
    // next one's answer is taken, as long as the writes keep up with the persons: while the
    // latest write took no longer than the time since the latest row changed. Once the writes
    // take longer than a person, the tab does not wait: the rows go into the next write. A
    // write held up by someone holding the file's lock (the window copying the partial result)
    // is waited for, as the disk keeps up. A stop ends the wait at once.
    void keep_up(const std::stop_token& stop);

    // Ends the writing thread once its write under way has ended, and writes the rows once more
    // when some changed since the latest write that succeeded, so that the file holds every row
    // (a failed write is passed over, as is a failed write before). The batch's errors are not
    // this write's.
    void close();

  private:
    // Asks the writing thread to end and waits until it has, after its write under way.
    void end_thread();
    // The writing thread: a write of the latest rows whenever some have changed, until closed.
    void write_while_open();
    // Writes the rows as they are now, marked as holding every change up to `mark`.
    void write_rows(std::uint64_t mark);

    const std::string path_;
    ResultWriter& writer_;
    const RowSource rows_;
    const Wait wait_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    // Row changes so far, and when the latest was made.
    std::uint64_t marked_ = 0;
    WaitClock::time_point marked_at_;
    // The changes that the latest write to end held, whether it succeeded or not, and those of
    // the latest one that succeeded.
    std::uint64_t ended_ = 0;
    std::uint64_t written_ = 0;
    // How long the latest write that succeeded took, without its wait for the file's lock.
    WaitClock::duration last_write_{};
    // The earliest start of the next write: the latest write that succeeded paced.
    WaitClock::time_point next_write_at_{};
    // Tabs waiting in keep_up.
    int keeping_up_ = 0;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace tessel::services
