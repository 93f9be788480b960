/*
 * Splits a TCP byte stream into records by their fragment headers, and frames each reply as one
 * last fragment. push only appends to buffer_, with start_ marking how much has been consumed;
 * next walks whole fragments from start_ and gathers their bodies in record_ until one carries the
 * last-fragment bit. Once a record overflows, push ignores input and next gives nothing.
 */
#include "server/vxi11/rpc_record.h"

#include <utility>

namespace server::vxi11 {

namespace {

constexpr std::uint32_t kLastFragment = 0x80000000u;

}  // namespace

void RecordReader::push(std::string_view bytes) {
    if (overflowed_) return;
    // Everything pushed before has been consumed, so the buffer starts over instead of growing.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::string> RecordReader::next() {
    while (!overflowed_ && held() >= 4) {
        const auto* header = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
        const std::uint32_t word = (std::uint32_t{header[0]} << 24) |
                                   (std::uint32_t{header[1]} << 16) |
                                   (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
        const std::size_t length = word & ~kLastFragment;
        // Checked from the header alone, before the fragment's bytes arrive: with a limit of
        // 66560, 60000 bytes gathered and a 10000-byte fragment announced, it overflows at once.
        if (record_.size() + length > limit_) {
            overflowed_ = true;
            buffer_.clear();
            start_ = 0;
            record_.clear();
            return std::nullopt;
        }
        if (held() < 4 + length) return std::nullopt;
        record_.append(buffer_, start_ + 4, length);
        start_ += 4 + length;
        if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        } else if (start_ > limit_) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        if ((word & kLastFragment) != 0) return std::exchange(record_, {});
    }
    return std::nullopt;
}

std::string FrameRecord(std::string_view record) {
    // The length must fit in 31 bits; the top bit marks the only fragment as the last.
    const auto word = static_cast<std::uint32_t>(record.size()) | kLastFragment;
    std::string framed;
    framed.reserve(record.size() + 4);
    framed.push_back(static_cast<char>(word >> 24));
    framed.push_back(static_cast<char>((word >> 16) & 0xff));
    framed.push_back(static_cast<char>((word >> 8) & 0xff));
    framed.push_back(static_cast<char>(word & 0xff));
    framed.append(record);
    return framed;
}

}  // namespace server::vxi11
