// Bytes from the system's random source: getrandom, else /dev/urandom where the call is
// missing or refused (ENOSYS on old kernels, EPERM in some sandboxes). Never waits in a
// loop on a source that does not answer: false, with what each source said, instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace hw {

bool SystemRandomBytes(uint8_t* out, size_t n, std::string& error);

}  // namespace hw
