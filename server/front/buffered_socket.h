#pragma once
// The socket under TLS, read through a buffer of its own while a request comes: the TLS records
// the socket holds are taken in one system call and decrypted from memory, instead of one system
// call and one pass through the event loop for each 16 kB record.
#include <boost/asio/post.hpp>
#include <utility>

#include "front/beast.h"

namespace zelvar::server::front {

// TLS takes the layer below it as a stream with a lowest layer, which Beast's buffered stream
// does not name: this one names the socket.
class BufferedSocket : public beast::buffered_read_stream<tcp::socket, beast::flat_buffer> {
public:
    using buffered_read_stream::buffered_read_stream;
    using lowest_layer_type = tcp::socket;
    lowest_layer_type& lowest_layer() noexcept { return next_layer(); }
    const lowest_layer_type& lowest_layer() const noexcept { return next_layer(); }

    template <class Buffers, class Handler>
    auto async_read_some(const Buffers& buffers, Handler&& handler) {
        // Bytes already here are handed over at once: a completion through the loop for each TLS
        // record would cost a poll of every socket each. TLS's reading step returns right after
        // it asks, so nothing runs after its handler here.
        if (net::buffer_size(buffers) > 0 && buffer().size() > 0) {
            const std::size_t n = net::buffer_copy(buffers, buffer().data());
            buffer().consume(n);
            std::decay_t<Handler> now(std::forward<Handler>(handler));
            return now(beast::error_code{}, n);
        }
        // TLS asks for nothing when it only defers a completion to the loop: with nothing
        // buffered that must not wait for the client's next bytes.
        if (net::buffer_size(buffers) == 0 && buffer().size() == 0)
            return net::post(get_executor(), beast::bind_front_handler(std::forward<Handler>(handler),
                                                                       beast::error_code{}, std::size_t(0)));
        return buffered_read_stream::async_read_some(buffers, std::forward<Handler>(handler));
    }
};

}  // namespace zelvar::server::front
