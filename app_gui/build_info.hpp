#pragma once

namespace tessel::gui {

// Fixed values of the shipped program, set when it is built (see app_gui/CMakeLists.txt).
extern const char* const SUPPORT_PHONE;
extern const char* const SUPPORT_COMPANY;
extern const char* const PRODUCT_SITE_URL;

}  // namespace tessel::gui
