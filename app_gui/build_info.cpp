/*
 * Turns the build's TESSEL_ macros into constants that other code can link to.
 */
#include "app_gui/build_info.hpp"

namespace tessel::gui {

const char* const SUPPORT_PHONE = TESSEL_SUPPORT_PHONE;
const char* const SUPPORT_COMPANY = TESSEL_SUPPORT_COMPANY;
const char* const PRODUCT_SITE_URL = TESSEL_PRODUCT_SITE_URL;

}  // namespace tessel::gui
