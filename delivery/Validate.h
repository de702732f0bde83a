// --analytics-validate: each request shape the delivery sends, printed once
// (secrets as <secret>), and the ones a service can check sent to its
// validation endpoint. Only GA4 has one (/debug/mp/collect, which stores
// nothing); Adjust and Facebook requests are printed, not sent.
#pragma once
#include <cstdio>
#include <string>

#include "delivery/DeliveryConfig.h"
#include "delivery/HttpTransport.h"

namespace hw::delivery {

// One JSON line per request on `out`. Returns 0 when every validation answer
// had no validationMessages (or nothing could be sent for want of
// configuration), 1 when one had messages or no answer came.
int ValidateRequests(const DeliveryConfig& config, const std::string& adjustEventToken, HttpTransport& transport,
                     std::FILE* out);

}  // namespace hw::delivery
