/*
 * Makes and compares the API token, and decides whether a Host or Origin header names this server.
 * The HostNames constructor gathers the accepted names once, in lower case and without IPv6
 * brackets; for a wildcard address it adds what MachineNames finds, which is nothing on Windows.
 * AllowsHost brings a header to the same form before it searches that list. AllowsOrigin takes off
 * the scheme and passes the rest to AllowsHost, then asks for the port as well.
 */
#include "serve/serve_security.h"

#include "service/failure.h"
#include "service/text_format.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <unistd.h>
#endif

namespace zmractl {
namespace {

constexpr size_t kTokenBytes = 32;

// Takes off a matched pair only: "[::1]" becomes "::1", while "[::1" comes back unchanged.
std::string WithoutBrackets(const std::string &address) {
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
        return address.substr(1, address.size() - 2);
    }
    return address;
}

// Either fills the whole vector or throws, so MakeToken never turns leftover zero bytes into a
// token.
void FillRandom(std::vector<uint8_t> &bytes) {
#if defined(_WIN32)
    if (BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) {
        return;
    }
#else
    size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may give fewer bytes than asked. If 20 of 32 come, the next call asks for 12
        // at offset 20. A result of 0 or less ends the loop short and leads to the throw below.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
    }
    if (filled == bytes.size()) return;
#endif
    throw Failure(ExitStatus::CameraFailure, "the system gave no random bytes for the token");
}

// Compares plain text and relies on the constructor having removed the brackets: "[::]" arrives
// here as "::".
bool IsWildcard(const std::string &address) {
    return address == "0.0.0.0" || address == "::" || address == "0:0:0:0:0:0:0:0";
}

// What other machines may call this one: its interfaces' addresses, its
// host name and that name's canonical form. A Host header that names any
// of them reached this machine; any other name is refused as before.
std::vector<std::string> MachineNames() {
    std::vector<std::string> names;
#if !defined(_WIN32)
    ifaddrs *interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (const ifaddrs *entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
            // getifaddrs lists interfaces that have no address too; reading the family through
            // that null pointer would crash.
            if (entry->ifa_addr == nullptr) continue;
            char text[INET6_ADDRSTRLEN] = {};
            const int family = entry->ifa_addr->sa_family;
            const void *address = nullptr;
            // The address sits at a different offset in each structure, hence the two casts. Other
            // families leave the pointer null and are skipped.
            if (family == AF_INET) address = &reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr;
            if (family == AF_INET6) address = &reinterpret_cast<const sockaddr_in6 *>(entry->ifa_addr)->sin6_addr;
            if (address != nullptr && inet_ntop(family, address, text, sizeof text) != nullptr) {
                std::string shown = text;
                // A link-local address's zone ("%eth0") never travels in a Host header.
                names.push_back(shown.substr(0, shown.find('%')));
            }
        }
        freeifaddrs(interfaces);
    }
    char host[256] = {};
    // One byte less than the buffer is offered, so the last zero stays in place even if a long
    // name is cut without a terminator.
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        names.push_back(host);
        addrinfo hints{};
        hints.ai_flags = AI_CANONNAME;
        addrinfo *found = nullptr;
        // A failed lookup loses only the canonical name; the plain host name is already in the
        // list.
        if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
            if (found != nullptr && found->ai_canonname != nullptr) names.push_back(found->ai_canonname);
            freeaddrinfo(found);
        }
    }
#endif
    return names;
}

}  // namespace

std::string MakeToken() {
    std::vector<uint8_t> bytes(kTokenBytes, 0);
    FillRandom(bytes);
    return HexString(bytes);
}

bool TokensEqual(const std::string &expected, const std::string &given) {
    // An empty expected token matches nothing, not even an empty given one. The sizes must agree
    // because the loop indexes both strings.
    if (expected.empty() || expected.size() != given.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Differing bits pile up and are never cleared: 'a' against 'b' leaves 3, whatever the
        // later characters do.
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    }
    return difference == 0;
}

bool IsLoopbackAddress(const std::string &address) {
    const std::string bare = AsciiLower(WithoutBrackets(address));
    return bare == "localhost" || bare == "::1" || bare.rfind("127.", 0) == 0;
}

HostNames::HostNames(const std::string &bindAddress, int port)
    : bindAddress_(WithoutBrackets(bindAddress)), port_(port) {
    // Filled in the body, not in the initialiser list: names_ is declared before bindAddress_, so
    // it would be initialised while bindAddress_ did not exist yet.
    names_ = {"localhost", "127.0.0.1", "::1", AsciiLower(bindAddress_)};
    if (IsWildcard(bindAddress_)) {
        for (const std::string &name : MachineNames()) names_.push_back(AsciiLower(name));
    }
}

// Splits the header into host and port, then checks both. "[::1]:8080" has its bracket at 4, which
// gives the host "::1" and the port "8080". A colon with no port after it is refused, not read as
// a missing port.
bool HostNames::AllowsHost(const std::string &hostHeader) const {
    std::string host = AsciiLower(hostHeader);
    std::string port;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) return false;
        const std::string rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
            if (port.empty()) return false;
        }
        host = host.substr(1, close - 1);
    } else {
        // An IPv6 address needs its brackets: a bare "::1" splits at the first colon into an empty
        // host and the port ":1", and is refused.
        const size_t colon = host.find(':');
        if (colon != std::string::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
            if (port.empty()) return false;
        }
    }
    // The port is compared as text, so a huge number cannot overflow and "08080" does not pass for
    // 8080.
    if (!port.empty() && (!AllDigits(port) || port != std::to_string(port_))) return false;
    return !host.empty() && std::find(names_.begin(), names_.end(), host) != names_.end();
}

bool HostNames::AllowsOrigin(const std::string &origin) const {
    constexpr char kScheme[] = "http://";
    if (AsciiLower(origin).rfind(kScheme, 0) != 0) return false;
    // sizeof counts the terminating zero, so 8 - 1 = 7 characters are skipped.
    const std::string host = origin.substr(sizeof kScheme - 1);
    // An origin names its port unless it is the scheme's default, which the
    // server never listens on by itself.
    if (host.find('/') != std::string::npos) return false;
    return AllowsHost(host) && host.find(':' + std::to_string(port_)) != std::string::npos;
}

std::string HostNames::UrlHost() const {
    return bindAddress_.find(':') != std::string::npos ? "[" + bindAddress_ + "]" : bindAddress_;
}

}  // namespace zmractl
