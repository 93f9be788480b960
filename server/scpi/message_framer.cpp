/*
 * Cuts buffered bytes into messages, keeping one string and an offset into it. push() drops what
 * next() has already handed out and appends the new bytes. next() looks for a line feed from that
 * offset and returns each message as its own string, or an error in its place. `dropping_` carries
 * over between pushes, so the tail of an overlong message is thrown away as it arrives.
 */
#include "server/scpi/message_framer.h"

#include <cstdio>

namespace server {

namespace {

// Printable ASCII and tabs: the only bytes a message of this language holds.
std::optional<ScpiError> NotText(std::string_view message) {
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes other than the tab, DEL, and every byte from 0x80 up refuse the whole
        // message, so UTF-8 text is refused as well; a bell byte is reported as "byte 0x07 is not
        // text".
        if ((byte < 0x20 && c != '\t') || byte >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            return ScpiError{COMMAND_ERROR,
                             std::string("byte ") + hex + " is not text; the message is dropped"};
        }
    }
    return std::nullopt;
}

}  // namespace

void MessageFramer::push(std::string_view bytes) {
    // Compacting only here keeps next()'s offsets valid while it loops, and handing out a message
    // stays a move of `start_`.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<MessageFramer::Framed> MessageFramer::next() {
    for (;;) {
        const std::size_t end = buffer_.find('\n', start_);
        if (end == std::string::npos) {
            // With no line feed yet, the bytes are dropped once too many are held, or while inside
            // a refused message. Only the first time returns -223; later pushes of the same
            // message give nothing.
            if (held() > MESSAGE_LIMIT || dropping_) {
                // Whatever comes before the line feed belongs to a message
                // that has been refused: nothing of it is kept.
                buffer_.clear();
                start_ = 0;
                if (!dropping_) {
                    dropping_ = true;
                    return Framed{{}, {TOO_MUCH_DATA, "a message may hold 65536 bytes"}};
                }
            }
            return std::nullopt;
        }
        std::string_view message(buffer_.data() + start_, end - start_);
        start_ = end + 1;
        // This line feed ends a message already refused, so its tail is skipped and the next
        // message starts clean.
        if (dropping_) {
            dropping_ = false;
            continue;
        }
        if (!message.empty() && message.back() == '\r') message.remove_suffix(1);
        // A whole message that arrives in one push never passes the check above, so its length is
        // checked here.
        if (message.size() > MESSAGE_LIMIT) {
            return Framed{{}, {TOO_MUCH_DATA, "a message may hold 65536 bytes"}};
        }
        if (std::optional<ScpiError> refused = NotText(message)) return Framed{{}, *refused};
        return Framed{std::string(message), {}};
    }
}

}  // namespace server
