#pragma once

#include <optional>
#include <string>

namespace tessel::config {

// Environment variable that replaces the build's portal origin at run time (staging, the
// demo, tests).
inline constexpr const char* PORTAL_ORIGIN_VARIABLE = "TESSEL_PORTAL_ORIGIN";

// The value of PORTAL_ORIGIN_VARIABLE when it is set and not empty, as it stands.
std::optional<std::string> portal_origin_override();

// HTTPS scheme and host of the insurance staff portal; the portal's pages and API
// addresses all live on this origin. The build's origin, unless PORTAL_ORIGIN_VARIABLE
// replaces it; read once, at the first call.
const std::string& portal_origin();

// Entry address of the portal's home view on the given origin.
std::string base_url_for(const std::string& origin);

// Entry address of the portal's home view on the program's origin.
extern const std::string BASE_URL;

// Local port of the browser's DevTools endpoint.
inline constexpr int DEFAULT_PORT = 11542;

// A batch looks persons up in 1 to MAX_PARALLEL_TABS tabs at once.
inline constexpr int MAX_PARALLEL_TABS = 4;

// After a page fault a job starts again by itself this long after, giving the portal a rest.
inline constexpr int AUTO_RESUME_DELAY_MS = 10000;

// Default person workbook and result workbook of the batch entry.
inline constexpr const char* INPUT_EXCEL_PATH = "E:\\TesselData\\from.xlsx";
inline constexpr const char* OUTPUT_EXCEL_PATH = "E:\\TesselData\\result.xlsx";

inline constexpr const char* APP_VERSION = "0.1.7";

}  // namespace tessel::config
