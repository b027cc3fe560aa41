#pragma once

// The hosts this computer is paired with, most recently used first, so that
// a command finds its host without being told: the host's identity
// (`hostID`, which also names its secret in the keychain), its name, and the
// address it was last reached at. Kept beside the identity, in
// $XDG_CONFIG_HOME/varelo-remote/hosts.json:
//
//   {"hosts":[{"macID":"5E1F…","name":"Studio","address":"192.0.2.7:51234"}]}

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "varelo/base/Result.h"
#include "varelo/link/HostAddress.h"

namespace varelo::remote {

struct KnownHost {
    std::string hostID;
    std::string name;
    HostAddress address;  // where it answered last

    bool operator==(const KnownHost&) const = default;
};

class KnownHosts {
public:
    // $XDG_CONFIG_HOME/varelo-remote/hosts.json.
    [[nodiscard]] static std::filesystem::path defaultPath();

    // The list; empty when there is no file. A file that cannot be read or
    // parsed is an error in words, and stays as it is.
    [[nodiscard]] static Result<KnownHosts, std::string> load(const std::filesystem::path& file);

    // Puts the host first, replacing its older entry, and writes the file
    // at once (atomically, 0600). The file is read again first, so that
    // what another varelo-remote wrote meanwhile is kept.
    [[nodiscard]] static Result<void, std::string> remember(const std::filesystem::path& file,
                                                            const KnownHost& host);

    [[nodiscard]] const std::vector<KnownHost>& hosts() const { return hosts_; }
    [[nodiscard]] bool empty() const { return hosts_.empty(); }

    // By name as the host gives it (exactly, else ignoring case when only
    // one matches so), or by identity.
    [[nodiscard]] const KnownHost* find(std::string_view nameOrID) const;
    [[nodiscard]] const KnownHost* withID(std::string_view hostID) const;
    [[nodiscard]] const KnownHost* at(const HostAddress& address) const;

    // The stored form.
    [[nodiscard]] static std::string encode(const std::vector<KnownHost>& hosts);

private:
    std::vector<KnownHost> hosts_;
};

}  // namespace varelo::remote
