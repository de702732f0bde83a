// The one way the game reads JSON: content files, options' files and the player's own
// stored files all come through here. A file is read only when it is a regular file
// and no larger than a cap (read with the cap, whatever size the file system reports),
// and a document is refused when it nests deeper than any real file would or holds a
// number no double can hold, each with a message that names the file and the JSON path.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hw {

constexpr size_t kMaxJsonFileBytes = size_t(64) << 20;  // the largest shipped file is ~300 KB
constexpr int kMaxJsonDepth = 256;                      // real files nest fewer than 20 levels

enum class FileRead { Ok, Missing, Refused };

// Reads a whole regular file of at most maxBytes into text. Missing when there is no
// such file; Refused (with "FILE: reason") for a directory, FIFO, device, a file past
// the cap or a read error.
FileRead ReadFileCapped(const std::filesystem::path& file, size_t maxBytes, std::string& text, std::string& error);

// Parses a document. On failure error is "LABEL: /json/pointer: reason" (or "LABEL: not
// valid JSON (...)") and out is left as it was.
bool ParseJsonText(std::string_view text, const std::string& label, nlohmann::json& out, std::string& error);

enum class JsonRead { Ok, Missing, Refused, Invalid };
// ReadFileCapped then ParseJsonText, labelled with the file's name.
JsonRead ReadJsonFile(const std::filesystem::path& file, nlohmann::json& out, std::string& error,
                      size_t maxBytes = kMaxJsonFileBytes);

}  // namespace hw
