// What guards the control panel's server against the other web pages a
// browser visits: a secret token that every API request carries, and the
// names a request may address the server by (against DNS rebinding).
#pragma once

#include <string>
#include <vector>

namespace zmractl {

// The header that carries the token.
constexpr char kTokenHeader[] = "X-Zmra-Token";

// 32 bytes from the system's cryptographic random source, as 64 hex digits.
// Throws a Failure when the system gives none.
std::string MakeToken();

// Compares without stopping at the first difference, so that the time taken
// tells nothing about how much of a guess was right.
bool TokensEqual(const std::string &expected, const std::string &given);

// The names a Host header may carry: the loopback names, and the address or
// name the server was bound to; bound to every address (0.0.0.0, ::), the
// machine's own addresses and names, read when the server starts.
class HostNames {
public:
    HostNames(const std::string &bindAddress, int port);

    // Whether "name", "name:port", "[v6]" or "[v6]:port" is one of ours (a
    // port, if given, must be the server's).
    bool AllowsHost(const std::string &hostHeader) const;
    // Whether an Origin header ("http://name:port") is one of ours.
    bool AllowsOrigin(const std::string &origin) const;

    // "127.0.0.1", or "[::1]" for an IPv6 address, for URLs.
    std::string UrlHost() const;

private:
    std::vector<std::string> names_;  // lower case, IPv6 without brackets
    std::string bindAddress_;
    int port_;
};

// Whether the address is a loopback one, which only this machine reaches.
bool IsLoopbackAddress(const std::string &address);

}  // namespace zmractl
