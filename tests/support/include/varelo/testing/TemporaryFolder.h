#pragma once

// A fresh private folder under $TMPDIR (or /tmp), removed with everything in
// it when the folder goes. Making it fails loudly: the constructor throws,
// which fails the test (or ends the benchmark) that asked for it.

#include <filesystem>
#include <string_view>

namespace varelo::test {

class TemporaryFolder {
public:
    // The folder's name starts with `prefix`.
    explicit TemporaryFolder(std::string_view prefix = "varelo-test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

}  // namespace varelo::test
