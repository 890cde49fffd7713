#include "link/tsl_rs.h"

namespace corvane {

void TSL_RS::LoadFirmwareA(const std::string&, bool, double, uint16_t) {}

void TSL_RS::LoadFirmwareB(const std::string&, bool, uint16_t, uint8_t) {}

}  // namespace corvane
