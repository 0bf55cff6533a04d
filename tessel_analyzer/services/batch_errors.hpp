#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "tessel_analyzer/errors.hpp"

namespace tessel::services {

// The batch ended on a page fault; running it again continues after the persons done.
class ContinueFetchError : public std::runtime_error {
  public:
    ContinueFetchError() : std::runtime_error("页面发生异常，请继续或重新启动任务") {}
    // With what the page lacked or how it failed, in the user's words, for the lines that
    // say a retry.
    explicit ContinueFetchError(std::string cause) : ContinueFetchError() {
        cause_ = std::move(cause);
    }

    // Empty when the fault's cause is not known.
    const std::string& cause() const { return cause_; }

  private:
    std::string cause_;
};

// What the log and the retry lines say of a browser that quit, crashed or was killed.
inline constexpr const char* BROWSER_GONE = "浏览器已关闭或意外退出";

// The portal showed its login page where the batch expected the portal: the login has run out
// or was never made. A page fault, so that a batch that does not wait for the login ends as
// after any other; one that waits for it waits.
class LoginGoneError : public ContinueFetchError {};

// The caller's stop check asked the batch to end; every wait of the batch ends with it.
using tessel::InterruptedError;

// The error that ends a batch for `error`, an error that the batch met: a failure of the
// browser or a wait that could not run its course is a page fault, after which the next batch
// attaches to the browser or starts it again, so that nothing outside the program ends a
// night's job. Only a browser that cannot be found or started, and a port held by another
// program, stay what they are: another start would meet them again. Every other error stays
// as it is.
std::exception_ptr batch_end_of(std::exception_ptr error);

}  // namespace tessel::services
