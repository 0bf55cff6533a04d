#pragma once

#include <string>

// The portal's JSON API as the lookups watch it: a response counts only when its request
// address is exactly the portal origin followed by one of these paths.
namespace tessel::services {

// A tab's response capture takes in every response whose address contains this text.
inline constexpr const char* CAPTURE_TARGET = "/hsa-pss-grs/web/grs";

inline constexpr const char* PAYMENT_BASE_INFO_PATH =
    "/hsa-local/api/hsa-pss-grs/web/grs/queryPsnBaseInfoByCertno";
inline constexpr const char* EMPLOYEE_PAYMENT_DETAIL_PATH =
    "/hsa-local/api/hsa-pss-grs/web/grs/terms/queryUebmiClctDetl";
inline constexpr const char* RESIDENT_PAYMENT_DETAIL_PATH =
    "/hsa-local/api/hsa-pss-grs/web/grs/terms/queryUrbmiClctDetl";
inline constexpr const char* UNIT_BASE_INFO_PATH =
    "/hsa-local/api/hsa-pss-grs/web/grs/queryPsnBasInfo";
inline constexpr const char* UNIT_INSURANCE_LIST_PATH =
    "/hsa-local/api/hsa-pss-grs/web/grs/queryInsPsnList";
inline constexpr const char* UNIT_TREATMENT_INFO_PATH =
    "/hsa-local/api/hsa-pss-grs/web/grs/terms/getPerMedTreatInfo";

}  // namespace tessel::services
