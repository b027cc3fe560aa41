/*
 * Looks up a helper program relative to the running executable's real location, so neither the
 * working directory nor PATH affects the result.
 */
#include "varelo/control/HelperLocation.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace varelo {

std::optional<std::string> findHelperProgram(const std::string& name) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    const std::filesystem::path folder = self.parent_path();
    // The executable's own folder is tried first, so a copy there wins over one in the helper
    // directory.
    for (const std::filesystem::path& candidate :
         {folder / name, folder / VARELO_HELPER_DIR_FROM_BIN / name}) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.lexically_normal().string();
        }
    }
    return std::nullopt;
}

}  // namespace varelo
