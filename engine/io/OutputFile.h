// A file the user asked a run to write (--trace, --audio-out, --soak-report). Records are
// buffered and reach the file whole or not at all: a write the system cuts short (a full
// disk, a file-size limit) is taken back to the last whole record, the first failure is
// kept with the system's reason, and nothing more is written after it. The caller says
// the failure once and ends the run (exit status 1).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hw {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or empties the file; false with "cannot write FILE (reason)".
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return fd_ >= 0; }
    // One record (a trace line, a block of samples); written when the buffer fills.
    void append(std::string_view record);
    // Everything appended so far into the file.
    bool flush();
    // Replaces bytes already in the file (a header's sizes), after a flush; also after a
    // failure, so that a header describes the whole records that landed.
    bool rewrite(uint64_t offset, const void* data, size_t size);
    // Flushes and closes; false when any write failed.
    bool close();

    bool failed() const { return !error_.empty(); }
    // "FILE: cannot write (No space left on device)"; empty while all is well.
    const std::string& error() const { return error_; }
    // Bytes of whole records in the file.
    uint64_t committed() const { return committed_; }

private:
    void fail(int err);

    int fd_ = -1;
    std::string path_;
    std::string buffer_;
    std::vector<size_t> ends_;  // where each buffered record ends
    uint64_t committed_ = 0;
    std::string error_;
    static constexpr size_t kBuffer = 8192;
};

}  // namespace hw
