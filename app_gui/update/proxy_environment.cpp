/*
 * Unsets the proxy variables in lower and upper case, since Unix-like systems treat the two
 * spellings as different variables.
 */
#include "app_gui/update/proxy_environment.hpp"

#include <QtGlobal>

namespace tessel::gui {

void remove_proxy_variables() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        if (qEnvironmentVariableIsSet(name)) {
            qunsetenv(name);
        }
    }
}

}  // namespace tessel::gui
