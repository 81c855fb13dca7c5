#pragma once
// Who a client is: its address as text, the address a trusted proxy names for it, and how many
// connections each address holds.
#include <boost/asio/ip/address.hpp>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelvar::server::front {

// An IPv4 client reached over an IPv6 socket is named by its IPv4 address.
std::string addressText(const boost::asio::ip::address& address);

// The address a trusted proxy names for its client: its own X-Real-IP, else the last address of
// X-Forwarded-For (the one it appended; those before it come from the client and prove
// nothing). Nothing when it names none that parses.
std::optional<std::string> forwardedAddress(std::string_view realIp, std::string_view forwardedFor);

// Connections held by each client address, at most `limit` each.
class AddressCounts {
public:
    explicit AddressCounts(int limit) : _limit(limit) {}
    bool take(const std::string& address);
    void give(const std::string& address);

private:
    const int _limit;
    std::mutex _lock;
    std::unordered_map<std::string, int> _held;
};

}  // namespace zelvar::server::front
