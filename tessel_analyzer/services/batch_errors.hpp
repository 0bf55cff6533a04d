#pragma once

#include <stdexcept>

#include "tessel_analyzer/errors.hpp"

namespace tessel::services {

// The batch ended on a page fault; running it again continues after the persons done.
class ContinueFetchError : public std::runtime_error {
  public:
    ContinueFetchError() : std::runtime_error("页面发生异常，请继续或重新启动任务") {}
};

// The caller's stop check asked the batch to end; every wait of the batch ends with it.
using tessel::InterruptedError;

}  // namespace tessel::services
