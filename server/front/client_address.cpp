/*
 * Turns addresses into one spelling, so that a client counts under the same key however it
 * arrived, and keeps a locked count of connections for each key.
 */
#include "front/client_address.h"

#include <boost/algorithm/string/trim.hpp>

namespace zelvar::server::front {
namespace net = boost::asio;

std::string addressText(const net::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

std::optional<std::string> forwardedAddress(std::string_view realIp, std::string_view forwardedFor) {
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    std::string text = boost::algorithm::trim_copy_if(std::string(realIp), blank);
    if (text.empty()) {
        const std::size_t comma = forwardedFor.rfind(',');
        text = boost::algorithm::trim_copy_if(
            std::string(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1)), blank);
    }
    if (text.empty()) return std::nullopt;
    boost::system::error_code error;
    const auto address = net::ip::make_address(text, error);
    if (error) return std::nullopt;
    return addressText(address);
}

bool AddressCounts::take(const std::string& address) {
    std::lock_guard guard(_lock);
    int& held = _held[address];
    if (held >= _limit) {
        // The lookup above has just inserted a zero entry; with a limit of zero or less, refused
        // addresses would otherwise pile up in the map.
        if (held == 0) _held.erase(address);
        return false;
    }
    ++held;
    return true;
}

void AddressCounts::give(const std::string& address) {
    std::lock_guard guard(_lock);
    const auto it = _held.find(address);
    // Entries leave at zero, so the map holds connected addresses only.
    if (it != _held.end() && --it->second <= 0) _held.erase(it);
}

}  // namespace zelvar::server::front
