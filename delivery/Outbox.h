// The analytics outbox: every event is appended, checksummed and fsync'd, to
// outbox.log in the delivery folder before the caller goes on; delivered or
// dropped events are listed by id in acked.log; from time to time both are
// replaced by a compacted outbox.log (temporary file, fsync, rename), so that a
// crash at any moment loses no appended event (at worst one is sent twice).
//
// Frame on disk: "HWO1", payload length (u32 LE), CRC-32 of length+payload
// (u32 LE), payload (a small JSON object). A damaged frame is skipped by
// scanning for the next magic, so one bad record costs only itself. Both files
// are read as streams (bounded memory, linear time) and only when they are
// regular files: a link, a FIFO or a device in their place is refused.
//
// One process holds the outbox (outbox.lock). Another process on the same folder
// appends its events to a spool file of its own (outbox.spool-PID-TAG.log, same
// frames), sends nothing, and the next process to hold the outbox takes the spool in.
//
// Not thread-safe: AnalyticsDelivery calls it under its own mutex.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/DurableFile.h"
#include "engine/core/Log.h"
#include "engine/io/SafeFile.h"

namespace hw {

enum class DeliveryService { Facebook, Firebase, Adjust };
inline constexpr std::array<DeliveryService, 3> kServices{DeliveryService::Facebook, DeliveryService::Firebase,
                                                          DeliveryService::Adjust};
const char* ServiceName(DeliveryService service);  // "facebook", "firebase", "adjust"
std::optional<DeliveryService> ServiceFromName(std::string_view name);

// Activate is Facebook's app activation, Session an Adjust session; every other
// record is a named event (a Facebook app event, the game's event name for
// Firebase, or an Adjust event token).
enum class RecordKind { Event, Activate, Session };

struct OutboxRecord {
    std::string id;  // UUID v4, ours only: no service is sent it
    DeliveryService service = DeliveryService::Facebook;
    RecordKind kind = RecordKind::Event;
    std::string name;          // event name, or the Adjust event token
    int64_t createdMs = 0;     // wall clock, ms since the Unix epoch
    int64_t sessionId = 0;     // Firebase: the session the event belongs to (0: none recorded)
    int64_t engagementMs = 0;  // Firebase: foreground ms since the previous Firebase event
    bool operator==(const OutboxRecord&) const = default;
};

struct CorruptSpan {
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string reason;  // "truncated", "bad checksum", "bad length", "garbage", "bad record"
};

struct ParsedOutbox {
    std::vector<OutboxRecord> records;  // the readable records, in file order
    std::vector<CorruptSpan> corrupt;   // each unreadable stretch once
};

inline constexpr size_t kFrameHeaderSize = 12;
inline constexpr size_t kMaxFramePayload = 8 * 1024;  // bounds the rescan work after damage

// Reads up to n bytes into buf: the count, 0 at the end, negative on an error.
using OutboxReadFn = std::function<long(uint8_t* buf, size_t n)>;
struct OutboxReadStats {
    uint64_t bytes = 0;        // read from the source
    uint64_t checksummed = 0;  // bytes run through the CRC (at most `bytes`: the resync is linear)
    size_t peakBuffer = 0;     // the most memory the reader held, whatever the stream's length
};
// The outbox reader over a stream: each readable record in file order, and each
// unreadable stretch once (adjacent damage as one). Memory is bounded by one frame and
// one read chunk, time is linear in the length; never throws, whatever the bytes.
// Either callback may be empty. Error text when the source failed, empty otherwise.
std::string ReadOutboxStream(const OutboxReadFn& read, const std::function<void(OutboxRecord)>& onRecord,
                             const std::function<void(const CorruptSpan&)>& onBad, OutboxReadStats* stats = nullptr);
// Each sound frame's payload, whatever it holds (acked.log's frames hold an id).
std::string ReadFrameStream(const OutboxReadFn& read, const std::function<void(std::string_view)>& onFrame,
                            OutboxReadStats* stats = nullptr);
// The same over a byte buffer.
ParsedOutbox ParseOutbox(const uint8_t* data, size_t size);
// One framed record, as appended to outbox.log.
std::string EncodeRecord(const OutboxRecord& record);
// A frame around any payload (acked.log frames hold a bare event id).
std::string EncodeFrame(std::string_view payload);

class Outbox {
public:
    using LogFn = std::function<void(LogLevel, const std::string&)>;
    struct Limits {
        uint64_t maxBytes = 1024 * 1024;  // live records, framed
        std::chrono::milliseconds maxAge = std::chrono::hours(72);
        uint64_t compactBytes = 16 * 1024;  // removed records' bytes that start a compaction
    };

    // Opens (creating) `dir`, recovers what an earlier run left and reports
    // damaged records once. `nowMs` is the wall clock for the age bound.
    Outbox(std::filesystem::path dir, Limits limits, LogFn log, int64_t nowMs);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    bool usable() const { return usable_; }
    const std::filesystem::path& dir() const { return dir_; }

    // Written when it returns true, and on disk then too when `durable`; otherwise it
    // reaches the disk with the next syncHandle()'s fdatasync (or a compaction), in the
    // order of the appends. Drops the oldest records past the size bound.
    bool append(const OutboxRecord& record, int64_t nowMs, bool durable = true);
    // When appends are not yet on disk: a descriptor to fdatasync them with (off the
    // caller's thread; the caller closes it); -1 when there is nothing to make durable.
    int takeSyncHandle();
    const OutboxRecord* front(DeliveryService service) const;
    // Removes the service's first record if it has this id (delivered or dropped).
    bool removeFront(DeliveryService service, const std::string& id);
    // Drops records older than the age bound, with a log line; returns how many. A
    // record appended by this process is never dropped for its age (the wall clock may
    // have jumped since); the records of earlier runs are not judged at all while
    // `nowMs` is before the newest creation time the outbox held at open (the clock last
    // seen: a clock set back since, or one that ran ahead before, gives them no age).
    size_t dropExpired(int64_t nowMs);
    // How far the wall clock jumped (`nowMs` against the monotonic clock) since the
    // service's front record was appended by this process: what its creation time is
    // off by. 0 for a record of an earlier run, and for drift under 2 s.
    int64_t frontClockJumpMs(DeliveryService service, int64_t nowMs) const;
    void clear();

    std::vector<OutboxRecord> records(DeliveryService service) const;  // in delivery order
    size_t count(DeliveryService service) const { return queues_[Index(service)].size(); }
    size_t count() const;
    uint64_t liveBytes() const { return liveBytes_; }

private:
    struct Entry {
        OutboxRecord record;
        uint64_t seq;
        uint64_t bytes;
        bool thisRun = false;  // appended by this process: then when, by the monotonic clock
        std::chrono::steady_clock::time_point appendedAt{};
    };
    static size_t Index(DeliveryService s) { return static_cast<size_t>(s); }

    enum class LockResult { Held, InUse, Failed };
    LockResult lock();
    void spool();
    int openForRead(const char* name);
    void recover(int64_t nowMs);
    void reportCorrupt(const std::vector<CorruptSpan>& first, size_t spans, size_t kept);
    bool openFiles();
    void ack(const std::vector<std::string>& ids);
    std::vector<std::string> dropOldestToFit(uint64_t extraBytes, bool report = true);
    std::vector<std::string> popExpired(int64_t nowMs);
    void pushLive(OutboxRecord record, bool thisRun = false);
    void maybeCompact();
    bool compact();
    void fail(const std::string& what);

    std::filesystem::path dir_;
    Limits limits_;
    LogFn log_;
    bool usable_ = false;
    LockFile lockFile_;
    bool unsynced_ = false;  // appends made without an fdatasync since the last handle
    bool spooling_ = false;  // another process holds the outbox: appends go to a spool file
    LockFile spoolLock_;
    std::vector<std::unique_ptr<LockFile>> spoolLocks_;  // spools being taken in
    delivery::AppendFile logFile_;
    delivery::AppendFile ackFile_;
    std::array<std::deque<Entry>, 3> queues_;
    uint64_t nextSeq_ = 0;
    uint64_t liveBytes_ = 0;
    int64_t lastSeenMs_ = 0;  // the newest creation time of an earlier run's record
};

}  // namespace hw
