/*
 * Reads a regular file under a size cap and parses it as JSON, turning failures into a status and
 * a message. ReadJsonFile chains the two halves: ReadFileCapped fills a string, then ParseJsonText
 * streams it through CheckedSax, which forwards events to nlohmann's DOM builder and tracks the
 * path beside it. The text and document outputs are assigned only at the end, so a failed call
 * leaves them as they were.
 */
#include "engine/io/JsonFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/core/Log.h"

namespace hw {
namespace {

using json = nlohmann::json;

// Builds the document like nlohmann's own DOM parser while keeping the JSON pointer of
// the value being read, so a refusal can say where it happened.
class CheckedSax {
public:
    explicit CheckedSax(json& root) : dom_(root, false) {}

    bool null() { return value() && dom_.null(); }
    bool boolean(bool v) { return value() && dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return value() && dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value() && dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const std::string& literal) {
        if (!value()) return false;
        if (!std::isfinite(v)) return refuse("the number " + Utf8Safe(literal) + " is outside the range of a double");
        return dom_.number_float(v, literal);
    }
    bool string(std::string& v) { return value() && dom_.string(v); }
    bool binary(json::binary_t& v) { return value() && dom_.binary(v); }
    bool start_object(std::size_t n) { return open(false) && dom_.start_object(n); }
    // The name stays in the object's frame until the next key, so a refusal anywhere inside its
    // value can report it.
    bool key(std::string& k) {
        frames_.back().key = k;
        return dom_.key(k);
    }
    bool end_object() {
        frames_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return open(true) && dom_.start_array(n); }
    bool end_array() {
        frames_.pop_back();
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string& token, const Exception& e) {
        if (!problem_.empty()) return false;
        // No number callback ran for this one, so value() has to advance the index here: in [1,
        // 1e400] the refusal then says /1, not /0.
        if constexpr (std::is_same_v<Exception, nlohmann::detail::out_of_range>) {
            // the reader refuses a number past a double's range (1e400) as it reads it
            value();
            return refuse("the number " + Utf8Safe(token) + " is outside the range of a double");
        }
        problem_ = std::string("not valid JSON (") + e.what() + ")";
        return false;
    }

    const std::string& problem() const { return problem_; }
    const std::string& where() const { return where_; }

private:
    struct Frame {
        bool array;
        long index = -1;
        std::string key;
    };

    // every value inside an array advances its index
    bool value() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
        return true;
    }
    // The container is counted in its parent before its own frame is pushed, and the depth is
    // checked before the builder sees it: with kMaxJsonDepth containers open, one more is refused.
    bool open(bool array) {
        value();
        if (int(frames_.size()) >= kMaxJsonDepth)
            return refuse("nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        frames_.push_back({array, -1, {}});
        return true;
    }
    // Writes the open frames as a JSON pointer, escaping ~ as ~0 and / as ~1, and returns false to
    // stop the parser. For {"a/b": [1, 1e400]} that gives /a~1b/1; a refusal at the top level
    // gives /.
    bool refuse(const std::string& why) {
        where_.clear();
        for (const Frame& f : frames_) {
            where_ += '/';
            if (f.array) where_ += std::to_string(f.index < 0 ? 0 : f.index);
            else
                for (char c : f.key)
                    where_ += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
        }
        if (where_.empty()) where_ = "/";
        problem_ = why;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::vector<Frame> frames_;
    std::string problem_, where_;
};

}  // namespace

FileRead ReadFileCapped(const std::filesystem::path& file, size_t maxBytes, std::string& text, std::string& error) {
    std::string shown = Utf8Safe(file.string());
    // O_NONBLOCK: opening a FIFO must not wait for a writer before it can be refused
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int e = errno;
        if (e == ENOENT || e == ENOTDIR) {
            error = shown + ": file not found";
            return FileRead::Missing;
        }
        error = shown + ": cannot be read (" + std::strerror(e) + ")";
        return FileRead::Refused;
    }
    // The checks run on the open descriptor, so they describe the very file that is read even if
    // the path changes meanwhile. Zeroed so that the S_ISDIR test below has a defined mode when
    // fstat fails.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = shown + (S_ISDIR(st.st_mode) ? ": is a directory, not a file" : ": is not a regular file");
        return FileRead::Refused;
    }
    auto tooLarge = [&] {
        ::close(fd);
        error = shown + ": larger than " + std::to_string(maxBytes >> 20) + " MB, far past any real file; not read";
        return FileRead::Refused;
    };
    if (st.st_size > 0 && uint64_t(st.st_size) > maxBytes) return tooLarge();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string out;
    if (st.st_size > 0) out.reserve(size_t(st.st_size));  // one buffer for the whole file
    char buf[65536];
    // Reads to the end instead of relying on st_size, which can be 0 for files that have content,
    // as under /proc, or change during the read.
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            int e = errno;
            ::close(fd);
            error = shown + ": cannot be read (" + std::strerror(e) + ")";
            return FileRead::Refused;
        }
        if (n == 0) break;
        // Tested before the append, so out never grows past maxBytes; exactly maxBytes is
        // accepted.
        if (out.size() + size_t(n) > maxBytes) return tooLarge();  // the reported size was wrong
        out.append(buf, size_t(n));
    }
    ::close(fd);
    text = std::move(out);
    return FileRead::Ok;
}

bool ParseJsonText(std::string_view text, const std::string& label, json& out, std::string& error) {
    json doc;
    CheckedSax sax(doc);
    // The last argument makes trailing text after the value an error.
    bool ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
    if (!ok || !sax.problem().empty()) {
        std::string why = sax.problem().empty() ? std::string("not valid JSON") : sax.problem();
        // Only refuse() sets where(), so a plain syntax error has no pointer part in its message.
        error = Utf8Safe(label) + ": " + (sax.where().empty() ? "" : sax.where() + ": ") + Utf8Safe(why);
        return false;
    }
    out = std::move(doc);
    return true;
}

// Missing stays apart from Refused so a caller can tell an absent file from an unreadable one;
// text that was read but does not parse gives Invalid.
JsonRead ReadJsonFile(const std::filesystem::path& file, json& out, std::string& error, size_t maxBytes) {
    std::string text;
    switch (ReadFileCapped(file, maxBytes, text, error)) {
        case FileRead::Missing:
            return JsonRead::Missing;
        case FileRead::Refused:
            return JsonRead::Refused;
        case FileRead::Ok:
            break;
    }
    return ParseJsonText(text, file.string(), out, error) ? JsonRead::Ok : JsonRead::Invalid;
}

}  // namespace hw
