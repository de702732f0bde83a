// The outbox: frame format and reader, recovery at open, appends, removal
// through acked.log and compaction.
//
// Sections: framing and ParseOutbox · opening and recovery · appends and
// bounds · removal and compaction.
#include "delivery/Outbox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <unistd.h>

#include "delivery/Crc32.h"
#include "engine/io/SafeFile.h"

namespace hw {
namespace {

constexpr char kMagic[4] = {'H', 'W', 'O', '1'};
constexpr const char* kLogName = "outbox.log";
constexpr const char* kAckName = "acked.log";
constexpr const char* kLockName = "outbox.lock";
constexpr const char* kSpoolPrefix = "outbox.spool-";

// A tag no other spool of this pid has had (pids are reused).
std::string NewSpoolTag() {
    static std::atomic<unsigned> serial{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return fmt::format("{:x}-{}", uint64_t(now), serial++);
}

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// ---- framing and the stream reader ------------------------------------

// The frame's checksum at every candidate position would cost a payload's worth of
// work per byte of damage (a header every few bytes claiming 8 KB). Instead the
// reader keeps the CRC of every prefix of its window and gets the CRC of any
// stretch from two of them: crc(A||B) = x^(8|B|)·crc(A) + crc(B) over GF(2), the
// rule zlib's crc32_combine uses.
constexpr uint32_t kPoly = 0xEDB88320u;

uint32_t MultModP(uint32_t a, uint32_t b) {
    uint32_t m = 1u << 31, p = 0;
    for (;;) {
        if (a & m) {
            p ^= b;
            if ((a & (m - 1)) == 0) break;
        }
        m >>= 1;
        b = (b & 1) ? (b >> 1) ^ kPoly : b >> 1;
    }
    return p;
}

// x^(8n) modulo the CRC polynomial, for every n a frame's payload can have
const std::vector<uint32_t>& BytePowers() {
    static const std::vector<uint32_t> powers = [] {
        std::vector<uint32_t> p(kMaxFramePayload + kFrameHeaderSize + 1);
        p[0] = 1u << 31;                                                            // x^0
        for (size_t n = 1; n < p.size(); ++n) p[n] = MultModP(p[n - 1], 1u << 23);  // times x^8
        return p;
    }();
    return powers;
}

constexpr size_t kMaxFrameBytes = kFrameHeaderSize + kMaxFramePayload;
constexpr size_t kReadChunk = 64 * 1024;

// Walks the frames of a byte stream read in chunks, in memory bounded by a frame
// and a chunk whatever the stream's length, and in time linear in it: onFrame(offset,
// payload) for each sound frame (the payload is valid during the call only), onBad(span)
// for each stretch between them that is not one.
class FrameWalker {
public:
    FrameWalker(const OutboxReadFn& read, OutboxReadStats& stats) : read_(read), stats_(stats) {}

    template <class OnFrame, class OnBad>
    std::string walk(OnFrame onFrame, OnBad onBad) {
        uint64_t pos = 0;
        std::optional<CorruptSpan> bad;
        for (;;) {
            if (!fill(pos)) return error_;
            if (pos >= end()) break;
            size_t payload = 0;
            const char* problem = check(pos, payload);
            if (!problem) {
                if (bad) onBad(CorruptSpan{bad->offset, pos - bad->offset, bad->reason}), bad.reset();
                onFrame(pos, std::string_view(reinterpret_cast<const char*>(at(pos + kFrameHeaderSize)), payload));
                pos += kFrameHeaderSize + payload;
                continue;
            }
            if (!bad) bad = CorruptSpan{pos, 0, problem};
            // on to the next byte that can start a frame
            const uint8_t* from = at(pos + 1);
            size_t left = size_t(end() - (pos + 1));
            auto* hit = static_cast<const uint8_t*>(std::memchr(from, kMagic[0], left));
            pos = hit ? pos + 1 + uint64_t(hit - from) : end();
        }
        if (bad) onBad(CorruptSpan{bad->offset, end() - bad->offset, bad->reason});
        return {};
    }

private:
    uint64_t end() const { return base_ + buf_.size(); }
    const uint8_t* at(uint64_t offset) const { return buf_.data() + (offset - base_); }

    // Makes [pos, pos + one frame) readable, or all that is left of the stream.
    bool fill(uint64_t pos) {
        while (!eof_ && end() - pos < kMaxFrameBytes) {
            if (pos - base_ >= kReadChunk) {  // what lies before pos is never looked at again
                size_t drop = size_t(pos - base_);
                buf_.erase(buf_.begin(), buf_.begin() + long(drop));
                base_ = pos;
            }
            size_t old = buf_.size();
            buf_.resize(old + kReadChunk);
            long n = read_(buf_.data() + old, kReadChunk);
            if (n < 0) {
                buf_.resize(old);
                error_ = "read failed";
                return false;
            }
            buf_.resize(old + size_t(n));
            stats_.bytes += uint64_t(n);
            if (n == 0) eof_ = true;
            stats_.peakBuffer = std::max(stats_.peakBuffer, buf_.capacity() + crc_.capacity() * sizeof(uint32_t));
        }
        return true;
    }

    // The CRC of [i, j) of the stream, i never before an earlier call's i.
    uint32_t crcOf(uint64_t i, uint64_t j) {
        if (crc_.empty() || i > crcStart_ + crc_.size() - 1) {
            crcStart_ = i;
            crc_.assign(1, 0);
        }
        if (i - crcStart_ >= kReadChunk) {
            crc_.erase(crc_.begin(), crc_.begin() + long(i - crcStart_));
            crcStart_ = i;
        }
        static const std::array<uint32_t, 256> table = [] {
            std::array<uint32_t, 256> t{};
            for (uint32_t n = 0; n < 256; ++n) {
                uint32_t c = n;
                for (int k = 0; k < 8; ++k) c = (c & 1) ? kPoly ^ (c >> 1) : c >> 1;
                t[n] = c;
            }
            return t;
        }();
        for (uint64_t next = crcStart_ + crc_.size() - 1; next < j; ++next) {
            uint32_t c = ~crc_.back();
            crc_.push_back(~(table[(c ^ *at(next)) & 0xFF] ^ (c >> 8)));
            ++stats_.checksummed;
        }
        return crc_[size_t(j - crcStart_)] ^ MultModP(BytePowers()[size_t(j - i)], crc_[size_t(i - crcStart_)]);
    }

    const char* check(uint64_t pos, size_t& payload) {
        uint64_t left = end() - pos;
        size_t magicBytes = size_t(std::min<uint64_t>(left, 4));
        if (std::memcmp(at(pos), kMagic, magicBytes) != 0) return "garbage";
        if (left < kFrameHeaderSize) return "truncated";
        uint32_t len = ReadU32(at(pos + 4));
        if (len > kMaxFramePayload) return "bad length";
        if (left - kFrameHeaderSize < len) return "truncated";
        uint64_t body = pos + kFrameHeaderSize;
        uint32_t crc = MultModP(BytePowers()[len], delivery::Crc32(at(pos + 4), 4)) ^ crcOf(body, body + len);
        if (crc != ReadU32(at(pos + 8))) return "bad checksum";
        payload = len;
        return nullptr;
    }

    const OutboxReadFn& read_;
    OutboxReadStats& stats_;
    std::vector<uint8_t> buf_;
    uint64_t base_ = 0;  // the stream offset of buf_[0]
    bool eof_ = false;
    std::vector<uint32_t> crc_;  // crc_[k]: the CRC from some origin up to crcStart_ + k
    uint64_t crcStart_ = 0;
    std::string error_;
};

OutboxReadFn BufferSource(const uint8_t* data, size_t size) {
    return [data, size, pos = size_t(0)](uint8_t* out, size_t n) mutable -> long {
        size_t take = std::min(n, size - pos);
        if (take) std::memcpy(out, data + pos, take);
        pos += take;
        return long(take);
    };
}

OutboxReadFn FdSource(int fd) {
    return [fd](uint8_t* out, size_t n) -> long {
        for (;;) {
            ssize_t got = ::read(fd, out, n);
            if (got < 0 && errno == EINTR) continue;
            return long(got);
        }
    };
}

// Milliseconds past the year 9999 are no clock's reading: such a record is damaged.
constexpr int64_t kMaxStoredMs = 253402300799999;

std::optional<int64_t> IntInRange(const nlohmann::json& v, int64_t lo, int64_t hi) {
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > uint64_t(hi) || int64_t(u) < lo) return std::nullopt;
        return int64_t(u);
    }
    if (!v.is_number_integer()) return std::nullopt;
    int64_t i = v.get<int64_t>();
    if (i < lo || i > hi) return std::nullopt;
    return i;
}

std::optional<OutboxRecord> DecodeRecord(std::string_view payload) {
    auto j = nlohmann::json::parse(payload, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    auto str = [&](const char* key) -> const std::string* {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const std::string *id = str("id"), *service = str("service"), *kind = str("kind"), *name = str("name");
    auto createdIt = j.find("created_ms");
    if (!id || id->empty() || !service || !kind || !name || createdIt == j.end()) return std::nullopt;
    auto created = IntInRange(*createdIt, 0, kMaxStoredMs);
    auto svc = ServiceFromName(*service);
    std::optional<RecordKind> k = *kind == "event"      ? std::optional(RecordKind::Event)
                                  : *kind == "activate" ? std::optional(RecordKind::Activate)
                                  : *kind == "session"  ? std::optional(RecordKind::Session)
                                                        : std::nullopt;
    if (!created || !svc || !k) return std::nullopt;
    // Written only when set: an older record has neither.
    auto optionalInt = [&](const char* key, int64_t hi) -> std::optional<int64_t> {
        auto it = j.find(key);
        if (it == j.end()) return 0;
        return IntInRange(*it, 0, hi);
    };
    auto session = optionalInt("session_id", kMaxStoredMs / 1000),
         engagement = optionalInt("engagement_ms", kMaxStoredMs);
    if (!session || !engagement) return std::nullopt;
    return OutboxRecord{*id, *svc, *k, *name, *created, *session, *engagement};
}

}  // namespace

const char* ServiceName(DeliveryService service) {
    switch (service) {
        case DeliveryService::Facebook:
            return "facebook";
        case DeliveryService::Firebase:
            return "firebase";
        case DeliveryService::Adjust:
            return "adjust";
    }
    return "facebook";
}

std::optional<DeliveryService> ServiceFromName(std::string_view name) {
    for (DeliveryService s : kServices)
        if (name == ServiceName(s)) return s;
    return std::nullopt;
}

std::string EncodeFrame(std::string_view payload) {
    std::string out(kMagic, 4);
    std::string len;
    PutU32(len, static_cast<uint32_t>(payload.size()));
    out += len;
    uint32_t crc = delivery::Crc32(len.data(), 4);
    PutU32(out, delivery::Crc32(payload.data(), payload.size(), crc));
    out += payload;
    return out;
}

std::string EncodeRecord(const OutboxRecord& r) {
    const char* kind = r.kind == RecordKind::Event ? "event" : r.kind == RecordKind::Activate ? "activate" : "session";
    nlohmann::json j = {{"id", r.id},
                        {"service", ServiceName(r.service)},
                        {"kind", kind},
                        {"name", r.name},
                        {"created_ms", r.createdMs}};
    if (r.sessionId != 0) j["session_id"] = r.sessionId;
    if (r.engagementMs != 0) j["engagement_ms"] = r.engagementMs;
    // Replacement keeps a name with invalid UTF-8 appendable instead of throwing.
    return EncodeFrame(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string ReadOutboxStream(const OutboxReadFn& read, const std::function<void(OutboxRecord)>& onRecord,
                             const std::function<void(const CorruptSpan&)>& badFn, OutboxReadStats* stats) {
    OutboxReadStats local;
    FrameWalker walker(read, stats ? *stats : local);
    auto onBad = [&badFn](const CorruptSpan& span) {
        if (badFn) badFn(span);
    };
    std::optional<CorruptSpan> pending;  // a stretch right after another bad one is the same damage
    auto addBad = [&](const CorruptSpan& span) {
        if (pending && pending->offset + pending->length == span.offset) pending->length += span.length;
        else {
            if (pending) onBad(*pending);
            pending = span;
        }
    };
    std::string error = walker.walk(
        [&](uint64_t offset, std::string_view payload) {
            if (auto r = DecodeRecord(payload)) {
                if (pending) {
                    onBad(*pending);
                    pending.reset();
                }
                if (onRecord) onRecord(std::move(*r));
            } else addBad({offset, kFrameHeaderSize + payload.size(), "bad record"});
        },
        addBad);
    if (pending) onBad(*pending);
    return error;
}

std::string ReadFrameStream(const OutboxReadFn& read, const std::function<void(std::string_view)>& onFrame,
                            OutboxReadStats* stats) {
    OutboxReadStats local;
    FrameWalker walker(read, stats ? *stats : local);
    return walker.walk([&](uint64_t, std::string_view payload) { onFrame(payload); }, [](const CorruptSpan&) {});
}

ParsedOutbox ParseOutbox(const uint8_t* data, size_t size) {
    ParsedOutbox out;
    ReadOutboxStream(
        BufferSource(data, size), [&](OutboxRecord r) { out.records.push_back(std::move(r)); },
        [&](const CorruptSpan& span) { out.corrupt.push_back(span); });
    return out;
}

// ---- opening and recovery -----------------------------------------------

Outbox::Outbox(std::filesystem::path dir, Limits limits, LogFn log, int64_t nowMs)
    : dir_(std::move(dir)), limits_(limits), log_(std::move(log)) {
    if (dir_.empty()) {
        fail("there is no data folder");
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) {
        fail(fmt::format("cannot create {}: {}", dir_.string(), ec.message()));
        return;
    }
    switch (lock()) {
        case LockResult::Held:
            recover(nowMs);
            return;
        case LockResult::InUse:
            spool();
            return;
        case LockResult::Failed:
            return;
    }
}

Outbox::~Outbox() {
    logFile_.close();
    ackFile_.close();
    lockFile_.close();  // releases the flock
    spoolLock_.close();
}

void Outbox::fail(const std::string& what) {
    usable_ = false;
    if (log_) log_(LogLevel::Error, "analytics outbox: " + what + "; events are not recorded");
}

// Two processes appending and compacting one outbox would lose events.
Outbox::LockResult Outbox::lock() {
    auto path = dir_ / kLockName;
    std::string notice;
    std::string err = lockFile_.open(path, notice);
    if (!notice.empty() && log_) log_(LogLevel::Warning, "analytics outbox: the lock file " + notice);
    if (!err.empty()) {
        fail(err);
        return LockResult::Failed;
    }
    return lockFile_.lock(false) ? LockResult::Held : LockResult::InUse;
}

// Another process holds the outbox: this run's events go to a spool file of its own,
// locked while this process lives, which the holder's next start (or the next launch)
// takes into the outbox. Nothing is sent from here.
void Outbox::spool() {
    spooling_ = true;
    std::string name = fmt::format("{}{}-{}.log", kSpoolPrefix, ::getpid(), NewSpoolTag());
    std::string notice;
    std::string err = spoolLock_.open(dir_ / name, notice);
    if (err.empty() && !spoolLock_.lock(false)) err = "cannot lock " + name;
    if (err.empty()) err = logFile_.open(dir_ / name);
    if (!err.empty()) {
        fail(fmt::format("{} is in use by another process, and {}", dir_.string(), err));
        return;
    }
    usable_ = true;
    if (log_)
        log_(LogLevel::Info, fmt::format("analytics outbox: {} is in use by another process; this run's events are "
                                         "kept in {} for the next launch to send",
                                         dir_.string(), name));
}

namespace {
// The ids acked.log lists, read as a stream; past kMaxAcks ids the rest are not
// kept (at worst those events are sent once more).
constexpr size_t kMaxAcks = 100000;
}  // namespace

// Opens one of the outbox's files for reading: -1 with nothing to read when it does
// not exist, -2 (and the outbox failed, naming the file) when it is not a regular file.
int Outbox::openForRead(const char* name) {
    std::string error;
    int err = 0;
    int fd = OpenRegular(dir_ / name, O_RDONLY, 0, error, &err);
    if (fd >= 0 || err == ENOENT) return fd;
    fail(error + "; refused");
    return -2;
}

void Outbox::recover(int64_t nowMs) {
    RemoveStaleTemporaries(dir_ / kLogName);  // an interrupted compaction
    std::set<std::string> acks;
    int ackFd = openForRead(kAckName);
    if (ackFd == -2) return;
    if (ackFd >= 0) {
        // a torn ack costs one resend, nothing more
        ReadFrameStream(FdSource(ackFd), [&](std::string_view id) {
            if (acks.size() < kMaxAcks) acks.emplace(id);
        });
        ::close(ackFd);
    }
    int logFd = openForRead(kLogName);
    if (logFd == -2) return;

    std::set<std::string> live;  // ids of the records kept
    std::vector<CorruptSpan> firstSpans;
    size_t spans = 0, removed = 0, overSize = 0;
    if (logFd >= 0) {
        std::string error = ReadOutboxStream(
            FdSource(logFd),
            [&](OutboxRecord r) {
                if (acks.count(r.id) || live.count(r.id)) {
                    ++removed;
                    return;
                }
                live.insert(r.id);
                pushLive(std::move(r));
                // the size bound as the records come, so that memory stays bounded too
                for (auto& id : dropOldestToFit(0, false)) {
                    live.erase(id);
                    ++overSize;
                }
            },
            [&](const CorruptSpan& span) {
                if (firstSpans.size() < 4) firstSpans.push_back(span);
                ++spans;
            });
        ::close(logFd);
        if (!error.empty()) {
            fail(fmt::format("{}: {}", (dir_ / kLogName).string(), error));
            return;
        }
    }
    // the spools of processes that ran while this folder was in use, once they are gone
    std::vector<std::filesystem::path> spools;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir_, ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind(kSpoolPrefix, 0) != 0) continue;
        auto held = std::make_unique<LockFile>();
        std::string notice;
        if (!held->open(e.path(), notice).empty() || !held->lock(false)) continue;  // still being written
        std::string error;
        int fd = OpenRegular(e.path(), O_RDONLY, 0, error);
        if (fd < 0) continue;
        ReadOutboxStream(
            FdSource(fd),
            [&](OutboxRecord r) {
                if (acks.count(r.id) || live.count(r.id)) return;
                live.insert(r.id);
                pushLive(std::move(r));
                for (auto& id : dropOldestToFit(0, false)) {
                    live.erase(id);
                    ++overSize;
                }
            },
            [&](const CorruptSpan&) { ++spans; });
        ::close(fd);
        spools.push_back(e.path());
        spoolLocks_.push_back(std::move(held));
    }
    reportCorrupt(firstSpans, spans, count());
    if (overSize > 0 && log_)
        log_(LogLevel::Warning, fmt::format("analytics outbox: over {} bytes, dropped the {} oldest event(s)",
                                            limits_.maxBytes, overSize));
    removed += overSize;
    removed += popExpired(nowMs).size();
    usable_ = true;
    // Rewrite whenever anything is to go, so damage is reported only once.
    bool rewrite = removed > 0 || spans > 0 || !acks.empty() || !spools.empty();
    if (rewrite ? !compact() : !openFiles()) usable_ = false;
    // taken in once the outbox holding their events is on disk (a crash before this takes
    // them in again, and their ids are not sent twice)
    if (usable_)
        for (auto& file : spools) std::filesystem::remove(file, ec);
    spoolLocks_.clear();
    if (!spools.empty() && log_)
        log_(LogLevel::Info, fmt::format("analytics outbox: took in the events of {} run(s) that found {} in use",
                                         spools.size(), dir_.string()));
}

void Outbox::reportCorrupt(const std::vector<CorruptSpan>& first, size_t spans, size_t kept) {
    if (spans == 0 || !log_) return;
    std::string where;
    for (size_t i = 0; i < first.size(); ++i)
        where +=
            fmt::format("{}offset {} ({} bytes, {})", i ? "; " : "", first[i].offset, first[i].length, first[i].reason);
    if (spans > first.size()) where += fmt::format("; and {} more", spans - first.size());
    log_(LogLevel::Warning, fmt::format("analytics outbox: skipped {} unreadable record(s) in {}: {}; {} event(s) kept",
                                        spans, (dir_ / kLogName).string(), where, kept));
}

bool Outbox::openFiles() {
    std::string err = logFile_.open(dir_ / kLogName);
    if (err.empty()) err = ackFile_.open(dir_ / kAckName);
    if (!err.empty()) fail(err);
    return err.empty();
}

void Outbox::pushLive(OutboxRecord record, bool thisRun) {
    uint64_t bytes = EncodeRecord(record).size();
    liveBytes_ += bytes;
    if (!thisRun) lastSeenMs_ = std::max(lastSeenMs_, record.createdMs);
    auto& queue = queues_[Index(record.service)];
    queue.push_back(Entry{std::move(record), nextSeq_++, bytes, thisRun, std::chrono::steady_clock::now()});
}

int64_t Outbox::frontClockJumpMs(DeliveryService service, int64_t nowMs) const {
    auto& q = queues_[Index(service)];
    if (q.empty() || !q.front().thisRun) return 0;
    const Entry& e = q.front();
    auto monotonic =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - e.appendedAt).count();
    int64_t jump = (nowMs - e.record.createdMs) - monotonic;
    return jump > -2000 && jump < 2000 ? 0 : jump;
}

size_t Outbox::count() const {
    size_t n = 0;
    for (auto& q : queues_) n += q.size();
    return n;
}

// ---- appends and bounds -------------------------------------------------

int Outbox::takeSyncHandle() {
    if (!unsynced_ || !usable_) return -1;
    unsynced_ = false;
    return logFile_.syncHandle();
}

bool Outbox::append(const OutboxRecord& record, int64_t nowMs, bool durable) {
    if (!usable_) return false;
    std::string frame = EncodeRecord(record);
    if (frame.size() > limits_.maxBytes || frame.size() > kFrameHeaderSize + kMaxFramePayload) {
        if (log_)
            log_(LogLevel::Error,
                 fmt::format("analytics outbox: {} event of {} bytes is larger than the outbox; not recorded",
                             ServiceName(record.service), frame.size()));
        return false;
    }
    std::string err = logFile_.append(frame, durable);
    if (!err.empty()) {
        if (log_) log_(LogLevel::Error, "analytics outbox: " + err + "; event not recorded");
        return false;
    }
    if (!durable) unsynced_ = true;
    if (spooling_) return true;  // sent by the process that takes the spool in
    pushLive(record, true);
    std::vector<std::string> gone = popExpired(nowMs);
    auto full = dropOldestToFit(0);
    gone.insert(gone.end(), full.begin(), full.end());
    ack(gone);
    return true;
}

std::vector<std::string> Outbox::dropOldestToFit(uint64_t extraBytes, bool report) {
    std::vector<std::string> ids;
    while (liveBytes_ + extraBytes > limits_.maxBytes && count() > 1) {
        auto* oldest = &queues_[0];
        for (auto& q : queues_)
            if (!q.empty() && (oldest->empty() || q.front().seq < oldest->front().seq)) oldest = &q;
        ids.push_back(oldest->front().record.id);
        liveBytes_ -= oldest->front().bytes;
        oldest->pop_front();
    }
    if (!ids.empty() && log_ && report)
        log_(LogLevel::Warning, fmt::format("analytics outbox: over {} bytes, dropped the {} oldest event(s)",
                                            limits_.maxBytes, ids.size()));
    return ids;
}

// Records of one service are in creation order, so only the fronts need a look.
std::vector<std::string> Outbox::popExpired(int64_t nowMs) {
    std::vector<std::string> ids;
    // a clock behind what the outbox has already seen gives no age: nothing is judged by it
    if (nowMs + 2000 < lastSeenMs_) return ids;
    int64_t oldestKept = nowMs - limits_.maxAge.count();
    for (auto& q : queues_)
        while (!q.empty() && !q.front().thisRun && q.front().record.createdMs < oldestKept) {
            ids.push_back(q.front().record.id);
            liveBytes_ -= q.front().bytes;
            q.pop_front();
        }
    if (!ids.empty() && log_)
        log_(LogLevel::Warning, fmt::format("analytics outbox: dropped {} event(s) older than {} h", ids.size(),
                                            std::chrono::duration_cast<std::chrono::hours>(limits_.maxAge).count()));
    return ids;
}

size_t Outbox::dropExpired(int64_t nowMs) {
    if (!usable_) return 0;
    auto ids = popExpired(nowMs);
    ack(ids);
    return ids.size();
}

// ---- removal and compaction ---------------------------------------------

const OutboxRecord* Outbox::front(DeliveryService service) const {
    auto& q = queues_[Index(service)];
    return q.empty() ? nullptr : &q.front().record;
}

std::vector<OutboxRecord> Outbox::records(DeliveryService service) const {
    std::vector<OutboxRecord> out;
    for (auto& e : queues_[Index(service)]) out.push_back(e.record);
    return out;
}

bool Outbox::removeFront(DeliveryService service, const std::string& id) {
    auto& q = queues_[Index(service)];
    if (!usable_ || q.empty() || q.front().record.id != id) return false;
    liveBytes_ -= q.front().bytes;
    q.pop_front();
    ack({id});
    return true;
}

void Outbox::clear() {
    for (auto& q : queues_) q.clear();
    liveBytes_ = 0;
    if (spooling_) {
        if (usable_) logFile_.truncate();
        return;
    }
    if (usable_ && !compact()) usable_ = false;
}

// A lost ack means a resend, and no service drops a resend for us, so acks
// reach the disk before the caller goes on (a power cut cannot undo them).
void Outbox::ack(const std::vector<std::string>& ids) {
    if (ids.empty() || !usable_) return;
    std::string frames;
    for (auto& id : ids) frames += EncodeFrame(id);
    std::string err = ackFile_.append(frames, true);
    if (!err.empty() && log_) log_(LogLevel::Warning, "analytics outbox: " + err + " (acked.log)");
    maybeCompact();
}

void Outbox::maybeCompact() {
    uint64_t dead = logFile_.size() > liveBytes_ ? logFile_.size() - liveBytes_ : 0;
    if (dead > std::max(liveBytes_, limits_.compactBytes) && !compact()) usable_ = false;
}

// outbox.log is replaced atomically by the live records in append order, then
// acked.log is emptied: a crash between the two leaves acks of ids that are no
// longer in the outbox, which is harmless.
bool Outbox::compact() {
    std::vector<const Entry*> live;
    for (auto& q : queues_)
        for (auto& e : q) live.push_back(&e);
    std::sort(live.begin(), live.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
    std::string bytes;
    for (auto* e : live) bytes += EncodeRecord(e->record);

    logFile_.close();
    std::string err = delivery::ReplaceFileAtomically(dir_ / kLogName, bytes);
    if (!err.empty()) {
        fail(err);
        return false;
    }
    if (!openFiles()) return false;
    unsynced_ = false;  // the new outbox.log is on disk whole
    err = ackFile_.truncate();
    if (!err.empty()) fail(err);
    return err.empty();
}

}  // namespace hw
