#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ONC RPC's record marking on a TCP stream: a record is sent as fragments,
// each after a four-byte header that holds its length and, in the top bit,
// whether it is the last. A record longer than the limit is refused before
// it is kept whole, so that a client cannot make the server grow.

namespace server::vxi11 {

class RecordReader {
public:
    explicit RecordReader(std::size_t limit) : limit_(limit) {}

    void push(std::string_view bytes);
    // The next whole record; none until one is whole.
    std::optional<std::string> next();
    // A record passed the limit: the stream can no longer be followed.
    bool overflowed() const { return overflowed_; }
    std::size_t held() const { return buffer_.size() - start_; }

private:
    std::size_t limit_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::string record_;  // the fragments of the record under way
    bool overflowed_ = false;
};

// `record` with the header of one last fragment before it.
std::string FrameRecord(std::string_view record);

}  // namespace server::vxi11
