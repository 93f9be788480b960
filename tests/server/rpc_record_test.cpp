// ONC RPC's record marking as the VXI-11 channels read it: records cut into
// fragments and into pieces as TCP delivers them, and a record that would
// pass the limit. The headers are built here from RFC 5531's layout (a
// 31-bit length, the top bit for the last fragment).

#include "server/vxi11/rpc_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using server::vxi11::FrameRecord;
using server::vxi11::RecordReader;

std::string Fragment(const std::string& bytes, bool last) {
    const unsigned length = static_cast<unsigned>(bytes.size()) | (last ? 0x80000000u : 0u);
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
    return out + bytes;
}

std::vector<std::string> Drain(RecordReader& reader) {
    std::vector<std::string> records;
    while (std::optional<std::string> record = reader.next()) records.push_back(*record);
    return records;
}

TEST(RpcRecord, FragmentsMakeOneRecordWhateverPiecesTheyComeIn) {
    const std::string stream = Fragment("abc", false) + Fragment("", false) +
                               Fragment("defg", true) + Fragment("xyz", true);
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{5}, stream.size()}) {
        RecordReader reader(64);
        std::vector<std::string> records;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.push(std::string_view(stream).substr(at, piece));
            for (std::string& record : Drain(reader)) records.push_back(record);
        }
        EXPECT_EQ(records, (std::vector<std::string>{"abcdefg", "xyz"})) << "pieces of " << piece;
        EXPECT_EQ(reader.held(), 0u);
        EXPECT_FALSE(reader.overflowed());
    }
}

TEST(RpcRecord, ARecordPastTheLimitIsRefusedBeforeItIsKept) {
    RecordReader reader(8);
    // Fragments of 5 and 5: the second would make 10.
    reader.push(Fragment("12345", false));
    EXPECT_TRUE(Drain(reader).empty());
    EXPECT_FALSE(reader.overflowed());
    // The header alone says too much: nothing of the body is needed.
    reader.push(Fragment("67890", true).substr(0, 4));
    EXPECT_TRUE(Drain(reader).empty());
    EXPECT_TRUE(reader.overflowed());
    EXPECT_EQ(reader.held(), 0u);
    // Exactly the limit is taken.
    RecordReader exact(8);
    exact.push(Fragment("1234", false) + Fragment("5678", true));
    EXPECT_EQ(Drain(exact), (std::vector<std::string>{"12345678"}));
}

TEST(RpcRecord, AReplyIsOneLastFragment) {
    RecordReader reader(64);
    reader.push(FrameRecord("reply") + FrameRecord(""));
    EXPECT_EQ(Drain(reader), (std::vector<std::string>{"reply", ""}));
    EXPECT_EQ(FrameRecord("ab"), Fragment("ab", true));
}

}  // namespace
