#include "tessel_analyzer/services/batch_errors.hpp"

#include "tessel_analyzer/crawler/errors.hpp"

namespace tessel::services {

std::exception_ptr batch_end_of(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const crawler::BrowserNotFoundError&) {
    } catch (const crawler::PortNotDevToolsError&) {
    } catch (const crawler::BrowserStartError&) {
    } catch (const crawler::BrowserError&) {
        return std::make_exception_ptr(ContinueFetchError());
    } catch (const HeldUpError&) {
        return std::make_exception_ptr(ContinueFetchError());
    } catch (...) {
    }
    return error;
}

}  // namespace tessel::services
