// The outbox: frame format and reader, recovery at open, appends, removal
// through acked.log and compaction.
//
// Sections: framing and ParseOutbox · opening and recovery · appends and
// bounds · removal and compaction.
#include "analytics/delivery/Outbox.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <unistd.h>

#include "analytics/delivery/Crc32.h"

namespace hw {
namespace {

// Keeps a queue per service in memory and mirrors it in two files: the log holds record frames,
// the ack file holds ids of records that have left the queues. Opening takes the folder lock,
// reads both files, subtracts the acked ids and queues what is left. From then on an append goes
// to the log first and to its queue second, while a removal leaves the queue first and is acked
// second. Dead bytes pile up in the log until compaction rewrites it from the queues. After a
// failure that clears usable_, appends and removals are refused for the rest of the object's life.
constexpr char kMagic[4] = {'H', 'W', 'O', '1'};
constexpr const char* kLogName = "outbox.log";
constexpr const char* kAckName = "acked.log";
constexpr const char* kLockName = "outbox.lock";

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Lowest byte first, the order ReadU32 expects: 300 (0x012C) is written as 2C 01 00 00.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// ---- framing and ParseOutbox --------------------------------------------

struct FrameCheck {
    size_t payloadSize = 0;
    const char* problem = nullptr;  // null when the frame at `pos` is sound
};

// Checks run from cheap to costly, and each makes the next one's reads stay inside the buffer. The
// caller must pass pos < size.
FrameCheck CheckFrame(const uint8_t* data, size_t size, size_t pos) {
    size_t left = size - pos;
    // Fewer than four bytes may be left. Comparing just those lets a tail such as "HW" count as a
    // frame cut short, not as garbage.
    size_t magicBytes = std::min<size_t>(left, 4);
    if (std::memcmp(data + pos, kMagic, magicBytes) != 0) return {0, "garbage"};
    if (left < kFrameHeaderSize) return {0, "truncated"};
    uint32_t len = ReadU32(data + pos + 4);
    if (len > kMaxFramePayload) return {0, "bad length"};
    // Subtracting the header from left, already known to be at least that large, can't wrap
    // around.
    if (left - kFrameHeaderSize < len) return {0, "truncated"};
    // The checksum runs over the length field and then on over the payload, so a damaged length is
    // caught too. EncodeFrame must chain the two in the same order.
    uint32_t crc = delivery::Crc32(data + pos + 4, 4);
    crc = delivery::Crc32(data + pos + kFrameHeaderSize, len, crc);
    if (crc != ReadU32(data + pos + 8)) return {0, "bad checksum"};
    return {len, nullptr};
}

// A candidate must pass the whole frame check, because the magic's bytes can also turn up inside
// damaged data or a payload. Returns size when no sound frame follows.
size_t NextMagic(const uint8_t* data, size_t size, size_t from) {
    for (size_t p = from; p < size; ++p)
        if (data[p] == uint8_t(kMagic[0]) && CheckFrame(data, size, p).problem == nullptr) return p;
    return size;
}

// Calls onFrame(offset, payload) for each sound frame and onBad(span) for each
// stretch of bytes between them that is not one.
template <class OnFrame, class OnBad>
void WalkFrames(const uint8_t* data, size_t size, OnFrame onFrame, OnBad onBad) {
    size_t pos = 0;
    while (pos < size) {
        FrameCheck check = CheckFrame(data, size, pos);
        if (check.problem) {
            // Searching from pos + 1 guarantees progress. If a 32-byte frame at offset 0 has a bad
            // checksum and a sound one follows, next is 32 and the span reported is offset 0,
            // length 32.
            size_t next = NextMagic(data, size, pos + 1);
            onBad(CorruptSpan{pos, next - pos, check.problem});
            pos = next;
            continue;
        }
        // The view points into the caller's buffer, so a callback that keeps the payload has to
        // copy it.
        auto payload =
            std::string_view(reinterpret_cast<const char*>(data) + pos + kFrameHeaderSize, check.payloadSize);
        onFrame(pos, payload);
        pos += kFrameHeaderSize + check.payloadSize;
    }
}

std::optional<OutboxRecord> DecodeRecord(std::string_view payload) {
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so fails the next test.
    auto j = nlohmann::json::parse(payload, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    auto str = [&](const char* key) -> const std::string* {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const std::string *id = str("id"), *service = str("service"), *kind = str("kind"), *name = str("name");
    auto created = j.find("created_ms");
    if (!id || id->empty() || !service || !kind || !name || created == j.end() || !created->is_number_integer())
        return std::nullopt;
    auto svc = ServiceFromName(*service);
    std::optional<RecordKind> k = *kind == "event"      ? std::optional(RecordKind::Event)
                                  : *kind == "activate" ? std::optional(RecordKind::Activate)
                                  : *kind == "session"  ? std::optional(RecordKind::Session)
                                                        : std::nullopt;
    if (!svc || !k) return std::nullopt;
    // Written only when set: an older record has neither.
    auto optionalInt = [&](const char* key) -> std::optional<int64_t> {
        auto it = j.find(key);
        // A missing key yields a present 0, while a key of the wrong type yields nullopt and
        // rejects the whole record.
        if (it == j.end()) return 0;
        if (!it->is_number_integer()) return std::nullopt;
        return it->get<int64_t>();
    };
    auto session = optionalInt("session_id"), engagement = optionalInt("engagement_ms");
    if (!session || !engagement) return std::nullopt;
    return OutboxRecord{*id, *svc, *k, *name, created->get<int64_t>(), *session, *engagement};
}

std::set<std::string> ParseAcks(const std::string& bytes) {
    std::set<std::string> ids;
    WalkFrames(
        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
        [&](size_t, std::string_view payload) { ids.emplace(payload); },
        [](const CorruptSpan&) {});  // a torn ack costs one resend, nothing more
    return ids;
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
    // The CRC of the length seeds the CRC of the payload, matching CheckFrame.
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
    // Zero is left out, and DecodeRecord reads a missing key back as zero, so the round trip keeps
    // the value.
    if (r.sessionId != 0) j["session_id"] = r.sessionId;
    if (r.engagementMs != 0) j["engagement_ms"] = r.engagementMs;
    // Replacement keeps a name with invalid UTF-8 appendable instead of throwing.
    return EncodeFrame(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Damage is found at two levels: WalkFrames reports bytes that form no sound frame, and a sound
// frame whose payload is no valid record is added here. Adjacent spans merge under the first
// reason: a bad record at 0 of 40 bytes followed by 5 bytes of garbage becomes one span of 45.
ParsedOutbox ParseOutbox(const uint8_t* data, size_t size) {
    ParsedOutbox out;
    auto addBad = [&](CorruptSpan span) {
        // A stretch right after another bad one is the same damage.
        if (!out.corrupt.empty() && out.corrupt.back().offset + out.corrupt.back().length == span.offset)
            out.corrupt.back().length += span.length;
        else out.corrupt.push_back(std::move(span));
    };
    WalkFrames(
        data, size,
        [&](size_t offset, std::string_view payload) {
            if (auto r = DecodeRecord(payload)) out.records.push_back(std::move(*r));
            else addBad({offset, kFrameHeaderSize + payload.size(), "bad record"});
        },
        addBad);
    return out;
}

// ---- opening and recovery -----------------------------------------------

Outbox::Outbox(std::filesystem::path dir, Limits limits, LogFn log, int64_t nowMs)
    : dir_(std::move(dir)), limits_(limits), log_(std::move(log)) {
    // Early returns below leave usable_ at its initial false, so the object exists but records
    // nothing.
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) {
        fail(fmt::format("cannot create {}: {}", dir_.string(), ec.message()));
        return;
    }
    if (!lock()) return;
    recover(nowMs);
}

Outbox::~Outbox() {
    // Both files are closed before the lock goes, so another process can't take over while they
    // are still open here.
    logFile_.close();
    ackFile_.close();
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the flock
}

void Outbox::fail(const std::string& what) {
    usable_ = false;
    if (log_) log_(LogLevel::Error, "analytics outbox: " + what + "; events are not recorded");
}

// Two processes appending and compacting one outbox would lose events.
bool Outbox::lock() {
    auto path = dir_ / kLockName;
    // The lock has a file of its own because compaction replaces outbox.log by rename, and a lock
    // held on the old file would not cover the new one. The descriptor stays open as long as the
    // outbox lives.
    lockFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        fail(fmt::format("cannot write in {}: {}", dir_.string(), std::strerror(errno)));
        return false;
    }
    // LOCK_NB makes a second process fail at once instead of hanging at startup.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        fail(fmt::format("{} is in use by another process", dir_.string()));
        return false;
    }
    return true;
}

// Rebuilds the queues from disk. Records dropped here need no ack, because the rewrite at the end
// leaves them out of the log.
void Outbox::recover(int64_t nowMs) {
    std::error_code ec;
    std::filesystem::remove(dir_ / (std::string(kLogName) + ".tmp"), ec);  // an interrupted compaction
    // A missing file reads as empty, which is the normal first launch.
    auto bytes = delivery::ReadWholeFile(dir_ / kLogName).value_or("");
    auto acks = ParseAcks(delivery::ReadWholeFile(dir_ / kAckName).value_or(""));
    auto parsed = ParseOutbox(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());

    std::set<std::string> seen;
    size_t removed = 0;
    for (auto& r : parsed.records) {
        // Skips records already delivered or dropped, and keeps just the first copy of a repeated
        // id.
        if (acks.count(r.id) || !seen.insert(r.id).second) {
            ++removed;
            continue;
        }
        pushLive(std::move(r));
    }
    reportCorrupt(parsed.corrupt, count());
    removed += popExpired(nowMs).size();
    removed += dropOldestToFit(0).size();
    // Set before the files are opened or rewritten, so that a fail() in there has the last word.
    usable_ = true;
    // Rewrite whenever anything is to go, so damage is reported only once.
    bool rewrite = removed > 0 || !parsed.corrupt.empty() || !acks.empty();
    if (rewrite ? !compact() : !openFiles()) usable_ = false;
}

void Outbox::reportCorrupt(const std::vector<CorruptSpan>& spans, size_t kept) {
    if (spans.empty() || !log_) return;
    std::string where;
    // Spells out at most four spans to bound the log line: with six, four are listed and "and 2
    // more" follows.
    for (size_t i = 0; i < spans.size() && i < 4; ++i)
        where +=
            fmt::format("{}offset {} ({} bytes, {})", i ? "; " : "", spans[i].offset, spans[i].length, spans[i].reason);
    if (spans.size() > 4) where += fmt::format("; and {} more", spans.size() - 4);
    log_(LogLevel::Warning, fmt::format("analytics outbox: skipped {} unreadable record(s) in {}: {}; {} event(s) kept",
                                        spans.size(), (dir_ / kLogName).string(), where, kept));
}

bool Outbox::openFiles() {
    std::string err = logFile_.open(dir_ / kLogName);
    if (err.empty()) err = ackFile_.open(dir_ / kAckName);
    if (!err.empty()) fail(err);
    return err.empty();
}

void Outbox::pushLive(OutboxRecord record) {
    // The framed size is taken before the record is moved away. It has to equal what compact()
    // writes for the record, since liveBytes_ is compared with the log's size.
    uint64_t bytes = EncodeRecord(record).size();
    liveBytes_ += bytes;
    // seq runs across all services, which is how the separate queues can be put back into one
    // append order.
    queues_[Index(record.service)].push_back(Entry{std::move(record), nextSeq_++, bytes});
}

size_t Outbox::count() const {
    size_t n = 0;
    for (auto& q : queues_) n += q.size();
    return n;
}

// ---- appends and bounds -------------------------------------------------

bool Outbox::append(const OutboxRecord& record, int64_t nowMs) {
    if (!usable_) return false;
    std::string frame = EncodeRecord(record);
    // Refusing a record larger than the whole bound means dropOldestToFit can always get back
    // within it by keeping the newest. The second test refuses frames the reader would reject as
    // "bad length".
    if (frame.size() > limits_.maxBytes || frame.size() > kFrameHeaderSize + kMaxFramePayload) {
        if (log_)
            log_(LogLevel::Error,
                 fmt::format("analytics outbox: {} event of {} bytes is larger than the outbox; not recorded",
                             ServiceName(record.service), frame.size()));
        return false;
    }
    std::string err = logFile_.append(frame, true);
    if (!err.empty()) {
        if (log_) log_(LogLevel::Error, "analytics outbox: " + err + "; event not recorded");
        return false;
    }
    // Queued only after the log write succeeded, so the queues never hold an event that disk
    // lacks.
    pushLive(record);
    std::vector<std::string> gone = popExpired(nowMs);
    auto full = dropOldestToFit(0);
    gone.insert(gone.end(), full.begin(), full.end());
    // Expired and overflowing ids go out in one ack, which costs a single sync.
    ack(gone);
    return true;
}

std::vector<std::string> Outbox::dropOldestToFit(uint64_t extraBytes) {
    std::vector<std::string> ids;
    // The last record is never dropped, even if it alone exceeds the bound. With a bound of 1000
    // and three records of 400 bytes, 1200 is too much, one goes, and 800 stays.
    while (liveBytes_ + extraBytes > limits_.maxBytes && count() > 1) {
        auto* oldest = &queues_[0];
        // Finds the lowest seq among the queue fronts. The start queue may be empty, so any filled
        // one replaces it; count() > 1 ensures there is one.
        for (auto& q : queues_)
            if (!q.empty() && (oldest->empty() || q.front().seq < oldest->front().seq)) oldest = &q;
        ids.push_back(oldest->front().record.id);
        liveBytes_ -= oldest->front().bytes;
        oldest->pop_front();
    }
    if (!ids.empty() && log_)
        log_(LogLevel::Warning, fmt::format("analytics outbox: over {} bytes, dropped the {} oldest event(s)",
                                            limits_.maxBytes, ids.size()));
    return ids;
}

// Records of one service are in creation order, so only the fronts need a look.
std::vector<std::string> Outbox::popExpired(int64_t nowMs) {
    std::vector<std::string> ids;
    int64_t oldestKept = nowMs - limits_.maxAge.count();
    for (auto& q : queues_)
        while (!q.empty() && q.front().record.createdMs < oldestKept) {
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
    // The front may have expired or been pushed out while its request was under way. The id check
    // then keeps a late result from removing the record that took its place.
    if (!usable_ || q.empty() || q.front().record.id != id) return false;
    liveBytes_ -= q.front().bytes;
    q.pop_front();
    ack({id});
    return true;
}

void Outbox::clear() {
    // The queues are emptied first because compact() writes whatever they hold, here an empty log.
    for (auto& q : queues_) q.clear();
    liveBytes_ = 0;
    if (usable_ && !compact()) usable_ = false;
}

// A lost ack means a resend, and no service drops a resend for us, so acks
// reach the disk before the caller goes on (a power cut cannot undo them).
void Outbox::ack(const std::vector<std::string>& ids) {
    if (ids.empty() || !usable_) return;
    std::string frames;
    for (auto& id : ids) frames += EncodeFrame(id);
    std::string err = ackFile_.append(frames, true);
    // The records have already left the queues, so a failed ack is only logged: they may return at
    // the next launch, unless a compaction removes them from the log first.
    if (!err.empty() && log_) log_(LogLevel::Warning, "analytics outbox: " + err + " (acked.log)");
    maybeCompact();
}

void Outbox::maybeCompact() {
    // The test keeps the unsigned subtraction from wrapping.
    uint64_t dead = logFile_.size() > liveBytes_ ? logFile_.size() - liveBytes_ : 0;
    // Dead bytes must exceed both the live bytes and compactBytes, so rewrites stay rare for small
    // and large logs alike. With 16384 as the limit and 5000 live, a log of 22000 has 17000 dead
    // and is compacted; with 40000 live, it takes more than 40000 dead.
    if (dead > std::max(liveBytes_, limits_.compactBytes) && !compact()) usable_ = false;
}

// outbox.log is replaced atomically by the live records in append order, then
// acked.log is emptied: a crash between the two leaves acks of ids that are no
// longer in the outbox, which is harmless.
bool Outbox::compact() {
    std::vector<const Entry*> live;
    for (auto& q : queues_)
        for (auto& e : q) live.push_back(&e);
    // The queues were gathered service by service; sorting by seq restores the order across
    // services that the next recovery numbers from.
    std::sort(live.begin(), live.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
    std::string bytes;
    for (auto* e : live) bytes += EncodeRecord(e->record);

    // The open descriptor belongs to the file about to be replaced. Appends through it would go to
    // a file that no longer has a name, so openFiles() reopens the new one.
    logFile_.close();
    std::string err = delivery::ReplaceFileAtomically(dir_ / kLogName, bytes);
    if (!err.empty()) {
        fail(err);
        return false;
    }
    if (!openFiles()) return false;
    // Must come after the new log is in place: emptied earlier, a crash would bring delivered
    // events back from the old log.
    err = ackFile_.truncate();
    if (!err.empty()) fail(err);
    return err.empty();
}

}  // namespace hw
