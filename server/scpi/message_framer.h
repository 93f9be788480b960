#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/scpi/scpi_error.h"

// Cuts a client's byte stream into program messages: each ends with a line
// feed, and a carriage return before it is dropped. A message longer than
// the limit is refused once and the rest of it, up to its line feed, is
// dropped without being kept, so that a client can never make the server
// hold more than the limit. Bytes that are not text refuse their message.

namespace server {

class MessageFramer {
public:
    static constexpr std::size_t MESSAGE_LIMIT = 64 * 1024;

    struct Framed {
        std::string message;  // without its terminator; empty when `error` is set
        ScpiError error;      // -223 too much data, or -100 for a byte that is not text
    };

    // Takes more bytes. Call only when next() has nothing left to give, so
    // that what is held stays under the limit plus what is pushed.
    void push(std::string_view bytes);

    // The next message, or an error for one; none until a line feed comes
    // (or the limit is passed).
    std::optional<Framed> next();

    // Bytes held that are not yet part of a whole message.
    std::size_t held() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;  // where the bytes not yet taken begin
    bool dropping_ = false;  // inside a message already refused as too long
};

}  // namespace server
