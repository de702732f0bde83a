// CRC-32 (IEEE 802.3, the zlib/PNG polynomial) over byte ranges: the checksum
// that guards each outbox frame against torn writes and bit rot.
#pragma once
#include <cstddef>
#include <cstdint>

namespace hw::delivery {

// Feed `crc` from a previous call to continue over a further range; start with 0.
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

}  // namespace hw::delivery
