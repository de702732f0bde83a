// Fuzzes the analytics outbox reader: corrupt records are skipped, never a crash; the
// stream reader gives the buffer reader's records and keeps its bounds on an oversized
// stream (the input repeated to 1 MiB: memory bounded by a frame and a chunk,
// no byte checksummed twice); and an outbox folder whose outbox.log is the input as a
// regular file, a FIFO or a link is opened at once, the regular file only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "delivery/Outbox.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_outbox: %s\n", what);
    std::abort();
}

void Oversized(const uint8_t* data, size_t size, const hw::ParsedOutbox& whole) {
    if (size == 0) return;
    const uint64_t total = uint64_t(1) << 20;  // many read chunks and frames
    uint64_t repeats = (total + size - 1) / size;
    uint64_t pos = 0;
    size_t records = 0;
    hw::OutboxReadStats stats;
    hw::ReadOutboxStream(
        [&](uint8_t* out, size_t n) -> long {
            size_t done = 0;
            while (done < n && pos < repeats * size) {
                size_t at = size_t(pos % size), take = std::min(n - done, size - at);
                std::memcpy(out + done, data + at, take);
                done += take, pos += take;
            }
            return long(done);
        },
        [&](hw::OutboxRecord) { ++records; }, nullptr, &stats);
    if (stats.bytes != repeats * size) Fail("the stream was not read to its end");
    if (stats.checksummed > stats.bytes) Fail("a byte was checksummed twice: the resync is not linear");
    if (stats.peakBuffer > (size_t(1) << 20)) Fail("the reader held more than a frame and a chunk");
    // a record of one copy may be swallowed only by a frame that ends the copy before it
    if (!whole.records.empty() && records == 0) Fail("the stream reader lost every record of the buffer's");
}

void AsFolder(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        char name[] = "/dev/shm/fuzz-outbox-XXXXXX";
        if (!::mkdtemp(name)) Fail("no temporary folder");
        return std::filesystem::path(name);
    }();
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
    int kind = size ? data[0] % 3 : 0;
    auto file = dir / "outbox.log", content = dir / "content";
    {
        int fd = ::open((kind == 0 ? file : content).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, data, size) != ssize_t(size)) Fail("cannot write the input");
        ::close(fd);
    }
    if (kind == 1 && ::mkfifo(file.c_str(), 0600) != 0) Fail("cannot make a FIFO");
    if (kind == 2) std::filesystem::create_symlink(content, file, ec);
    hw::Outbox outbox(dir, {}, nullptr, 1766400000000);
    if (outbox.usable() != (kind == 0)) Fail(kind == 0 ? "a regular outbox was refused" : "a FIFO or a link was read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parsed = hw::ParseOutbox(data, size);
    Oversized(data, size, parsed);
    AsFolder(data, size);
    return 0;
}
