// A fresh folder under /tmp for one test (its name starts with `prefix`), removed with
// everything in it when the test is done, also when an assertion ended it early.
#pragma once
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace hw::test {

struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& prefix = "hallway-test") {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        if (::mkdtemp(name.data())) path = name;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

}  // namespace hw::test
