#pragma once
// A request body read straight into the QByteArray the service takes, held against the body
// budget as it comes (an announced length is held whole before any of it is read).
#include <QByteArray>
#include <algorithm>

#include "front/beast.h"
#include "front/body_budget.h"

namespace zelvar::server::front {

struct RequestBody {
    struct value_type {
        QByteArray bytes;
        BudgetHold hold;
        BodyBudget* budget = nullptr;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        explicit reader(http::header<isRequest, Fields>&, value_type& body) : _body(body) {}

        void init(const boost::optional<std::uint64_t>& length, beast::error_code& error) {
            error = {};
            // Reserved up to a megabyte at once, and whole once a megabyte has come: a client
            // announcing the largest bodies gets no memory for bytes it never sends.
            if (length) {
                _announced = *length;
                _body.bytes.reserve(qsizetype(std::min<std::uint64_t>(*length, 1 << 20)));
            }
        }

        template <class Buffers>
        std::size_t put(const Buffers& buffers, beast::error_code& error) {
            const std::size_t n = net::buffer_size(buffers);
            const qsizetype had = _body.bytes.size();
            if (!_body.hold.growTo(*_body.budget, had + qsizetype(n))) {
                error = boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
                return 0;
            }
            if (_announced && _body.bytes.capacity() < had + qsizetype(n)) _body.bytes.reserve(qsizetype(_announced));
            for (const auto piece : beast::buffers_range_ref(buffers))
                _body.bytes.append(static_cast<const char*>(piece.data()), qsizetype(piece.size()));
            error = {};
            return n;
        }

        void finish(beast::error_code& error) { error = {}; }

    private:
        value_type& _body;
        std::uint64_t _announced = 0;
    };
};

using RequestParser = http::request_parser<RequestBody>;

}  // namespace zelvar::server::front
