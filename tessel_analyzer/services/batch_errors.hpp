#pragma once

#include <stdexcept>

namespace tessel::services {

// The batch ended on a page fault; running it again continues after the persons done.
class ContinueFetchError : public std::runtime_error {
  public:
    ContinueFetchError() : std::runtime_error("页面发生异常，请继续或重新启动任务") {}
};

// The caller's stop check asked the batch to end.
class InterruptedError : public std::runtime_error {
  public:
    InterruptedError() : std::runtime_error("用户终止查询") {}
};

}  // namespace tessel::services
