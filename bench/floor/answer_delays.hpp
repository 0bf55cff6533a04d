#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "support/portal_standin.hpp"

namespace tessel::bench {

// The portal's answers a resident's lookups wait for, in the order the pages ask for them: the
// payment search's two, then the unit search's three. Each page asks for one after the other
// has come.
inline constexpr std::array<const char*, 5> WATCHED_APIS = {
    "queryPsnBaseInfoByCertno", "queryUrbmiClctDetl", "queryPsnBasInfo", "queryInsPsnList",
    "getPerMedTreatInfo"};

// Seconds after which the stand-in answers each watched call of one person.
using PersonDelays = std::array<double, WATCHED_APIS.size()>;

// A range of answer times in milliseconds; equal ends give every answer the same time.
struct LatencyRange {
    int min_ms = 50;
    int max_ms = 400;
};

// Makes every one of these ID numbers a resident with a payment table and a unit on the
// stand-in, each watched answer delayed by a time drawn from `range` per person and per answer
// (a fixed sequence, the same on every run), and gives the delays by ID number.
std::map<std::string, PersonDelays> set_delayed_residents(
    const services::testing::PortalStandIn& standin, const std::vector<std::string>& id_numbers,
    const LatencyRange& range);

}  // namespace tessel::bench
