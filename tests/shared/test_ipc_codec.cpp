// Inter-process records: derived sizes, defaults, the binary form and its
// defences against malformed bytes and oversized texts.
#include "shared/ipc/ipc_codec.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kelvara::ipc {
namespace {

struct SizeCase {
    std::size_t addresses;
    int n_samples;
    std::size_t row_size;
    std::size_t slot_size;
};

// A row takes 8 bytes plus 4 for each address, and a slot takes 8 bytes plus its rows. Three
// addresses and 50 rows give 8 + 3 * 4 = 20 and 8 + 50 * 20 = 1008.
TEST(CoreConfigSizes, FollowTheRowAndSlotFormulas) {
    const SizeCase cases[] = {
        {0, 50, 8, 408}, {1, 50, 12, 608}, {2, 50, 16, 808}, {3, 50, 20, 1008}, {3, 1, 20, 28}, {64, 50, 264, 13208},
    };
    for (const auto& c : cases) {
        CoreConfig cfg;
        cfg.addresses.assign(c.addresses, 0x20000000u);
        cfg.n_samples = c.n_samples;
        EXPECT_EQ(cfg.n_channels(), c.addresses);
        EXPECT_EQ(cfg.row_size(), c.row_size) << c.addresses << " addresses";
        EXPECT_EQ(cfg.slot_size(), c.slot_size) << c.addresses << " addresses, " << c.n_samples << " rows";
    }
}

TEST(Records, Defaults) {
    CoreConfig core;
    core.addresses = {0x20000000u};
    EXPECT_EQ(core.n_samples, 50);
    CmdConfigure configure;
    configure.sample_rate = 1000;
    EXPECT_TRUE(configure.cores.empty());
    EXPECT_TRUE(configure.throttle);
    EXPECT_EQ(CmdResetTarget{}.core_id, 0);
    EXPECT_EQ(ProbeLost{}.reason, "");
    // An absent probe id is distinct from probe 0.
    EXPECT_FALSE(LogEntry{}.probe_id.has_value());
}

// Shared by the round-trip test and the shortening test, so a record added here is covered by
// both. The values lean towards the edges: the highest address, no addresses, a NUL byte, NaN,
// negative zero, a negative id and absent optional fields.
std::vector<Record> sample_records() {
    CoreConfig a{0, {0x20000000u, 0x20000004u, 0xFFFFFFFFu}, 50};
    CoreConfig b{1, {}, 7};
    LogEntry with_all{12.5, 1.7e9, 40, 0, "acquisition.process", "Read error on core 0: \xC3\xA9t\xC3\xA9", "Trace\n  line"};
    LogEntry bare{-0.0, 0.0, 10, std::nullopt, "", "", std::nullopt};
    // The byte strings are given with their lengths, because a plain literal starting with \x00
    // would end at once and yield an empty string. The first chunk lies at offset 16 + 127 * 1008
    // = 128032 and is 8 + 50 * 20 = 1008 bytes long.
    return {
        CmdConfigure{5000, {a, b}, false},
        CmdConfigure{1, {}, true},
        CmdShutdown{},
        CmdWriteMemory{0, 0x2000'0003u, std::string("\x00\xFF\x10", 3)},
        CmdWriteMemory{0, 0x2000'0100u, std::string("\x50\x0A", 2), std::string("\xF0\x0F", 2)},
        CmdResetTarget{3},
        ChunkReady{16 + 127 * 1008, 8 + 50 * 20, 123.456789, 0, 0},
        ChunkReady{16, 28, std::numeric_limits<double>::quiet_NaN(), -1, 7},
        ProbeLost{0, 2, "probe not responding"},
        ProbeOpened{3, 1},
        TargetReset{0, 0, false, "reset failed"},
        TargetReset{0, 1, true, ""},
        with_all,
        bare,
    };
}

// Records compare equal except NaN fields; compare their encodings instead.
TEST(Codec, EveryRecordSurvivesARoundTrip) {
    for (const auto& record : sample_records()) {
        const Bytes bytes = encode(record);
        const Record back = decode(bytes);
        EXPECT_EQ(back.index(), record.index());
        // Comparing the bytes also shows that encoding is repeatable: what was decoded is written
        // exactly as before.
        EXPECT_EQ(encode(back), bytes) << "record kind " << record.index();
    }
    // Negative zero compares equal to zero, so only its sign bit can show that it survived.
    const Record r = decode(encode(Record{ChunkReady{16, 28, -0.0, 0, 0}}));
    EXPECT_TRUE(std::signbit(std::get<ChunkReady>(r).timestamp));
}

TEST(Codec, ChunkReadyIsLittleEndianAndTagged) {
    // The two sizes have different bytes in their lowest places, so a swapped byte order would
    // show. Pinning the exact bytes matters because a round trip still succeeds when encoder and
    // decoder change together.
    const Bytes bytes = encode(ChunkReady{0x0102, 0x0304, 1.0, 5, 0});
    const Bytes expected = {
        FORMAT_VERSION, 5,                                // format, tag
        0x02, 0x01, 0, 0, 0, 0, 0, 0,                     // offset
        0x04, 0x03, 0, 0, 0, 0, 0, 0,                     // length
        0, 0, 0, 0, 0, 0, 0xF0, 0x3F,                     // 1.0
        5, 0, 0, 0,                                       // core id
        0, 0, 0, 0,                                       // probe id
    };
    EXPECT_EQ(bytes, expected);
}

TEST(Codec, LongTextsAreCutSoThatEveryRecordFitsAQueue) {
    // A multi-byte character straddles every possible cut position.
    std::string huge;
    while (huge.size() < 100000) huge += "a\xE2\x82\xAC";  // "a€"
    // All three texts are far over their limits at once, which is the largest log entry the
    // encoder can be asked for.
    LogEntry entry{1.0, 2.0, 50, 0, huge, huge, huge};
    const Bytes bytes = encode(entry);
    EXPECT_LE(bytes.size(), MAX_RECORD_SIZE);
    const auto back = decode_log_entry(bytes);
    for (const auto* text : {&back.component, &back.message, &*back.exc_text}) {
        // A text shorter than three bytes would make the subtraction below wrap around.
        ASSERT_GE(text->size(), 3u);
        // These three bytes are the ellipsis in UTF-8; it marks a text that was cut.
        EXPECT_EQ(text->substr(text->size() - 3), "\xE2\x80\xA6");
        // Everything before the ellipsis must be an unchanged start of the original.
        EXPECT_EQ(text->compare(0, text->size() - 3, huge, 0, text->size() - 3), 0);
        // The cut leaves whole characters: what precedes the ellipsis ends on "a" or "€".
        const auto body = text->substr(0, text->size() - 3);
        EXPECT_TRUE(body.back() == 'a' || body.ends_with("\xE2\x82\xAC"));
    }
    const Bytes lost = encode(ProbeLost{0, 0, huge});
    EXPECT_LE(lost.size(), MAX_RECORD_SIZE);
    // The limit holds with the ellipsis included.
    EXPECT_LE(std::get<ProbeLost>(decode(lost)).reason.size(), MAX_REASON_BYTES);
}

TEST(Codec, ShortTextsAreKeptWhole) {
    // The limit counts bytes, and a text that just fits gets no ellipsis.
    EXPECT_EQ(truncate_utf8("abc", 3), "abc");
    EXPECT_EQ(truncate_utf8("abcd", 3), "\xE2\x80\xA6");
    // The ellipsis takes three of the five bytes, which leaves room for "ab".
    EXPECT_EQ(truncate_utf8("abcdef", 5), "ab\xE2\x80\xA6");
    // Two bytes are left beside the ellipsis, too few for a three-byte character, so none of the
    // text is kept.
    EXPECT_EQ(truncate_utf8("\xE2\x82\xAC\xE2\x82\xAC", 5), "\xE2\x80\xA6");
}

TEST(Codec, AMemoryWriteIsNeverCut) {
    // Cutting would silently leave part of the memory unwritten, so one byte too many is an error
    // here and not an ellipsis.
    EXPECT_THROW(encode(CmdWriteMemory{0, 0, std::string(MAX_WRITE_BYTES + 1, 'x')}), CodecError);
    EXPECT_NO_THROW(encode(CmdWriteMemory{0, 0, std::string(MAX_WRITE_BYTES, 'x')}));
    // A mask covers the written bytes one for one.
    EXPECT_THROW(encode(CmdWriteMemory{0, 0, "ab", "\x01"}), CodecError);
    EXPECT_NO_THROW(encode(CmdWriteMemory{0, 0, "ab", "\x01\x80"}));
}

TEST(Codec, EveryShortenedRecordIsRefused) {
    for (const auto& record : sample_records()) {
        const Bytes bytes = encode(record);
        // Starts with no bytes at all and stops one short of the full record, so the cut falls
        // inside and between all fields. No record may therefore have a beginning that is valid by
        // itself.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            EXPECT_THROW(decode(std::span(bytes.data(), n)), CodecError) << "kind " << record.index() << " cut at " << n;
        }
    }
}

TEST(Codec, MalformedBytesAreRefused) {
    // Two header bytes and two 4-byte ids put the boolean at byte 10, which the "boolean byte 2"
    // case overwrites.
    const Bytes good = encode(TargetReset{0, 0, true, "x"});
    // Changes one byte in a copy, so that each case has a single fault and good stays valid for
    // the next.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes forged_count = encode(ProbeLost{0, 0, "abc"});
    // The length follows the two header bytes and two 4-byte ids, so it fills bytes 10 to 13. The
    // decoder must answer with CodecError, not by trying to read or allocate that much.
    forged_count[10] = 0xFF;  // text length becomes ~4 GB
    forged_count[11] = 0xFF;
    forged_count[12] = 0xFF;
    forged_count[13] = 0xFF;
    Bytes zero_rows = encode(CmdConfigure{100, {CoreConfig{0, {1u}, 50}}, true});
    // The last five bytes are the 4-byte row count and the 1-byte flag. The count of 50 fits in
    // its lowest byte, which comes first, so clearing that byte makes the count zero.
    zero_rows[zero_rows.size() - 5] = 0;  // the core's row count (last field before the flag)
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"unknown format", with(0, 2)},
        {"unknown tag", with(1, 99)},
        {"tag zero", with(1, 0)},
        {"boolean byte 2", with(10, 2)},
        {"trailing byte", trailing},
        {"forged text length", forged_count},
        {"slot of zero rows", zero_rows},
    };
    for (const auto& c : cases) EXPECT_THROW(decode(c.bytes), CodecError) << c.what;
}

// Bytes of a record written field by field, for records the encoder refuses
// to produce.
class RawRecord {
public:
    // Each record starts with the format and its tag. The writers return the object itself, so a
    // record reads as a chain of its fields in order.
    explicit RawRecord(std::uint8_t tag) : bytes_{FORMAT_VERSION, tag} {}
    RawRecord& u8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    // The cast keeps the bit pattern of a negative value: -200 is written as 38 FF FF FF.
    RawRecord& i32(std::int32_t v) { return le(static_cast<std::uint32_t>(v), 4); }
    RawRecord& f64(double v) {
        std::uint64_t bits = 0;
        // Copying the bytes is the defined way to get at the bits of a double.
        std::memcpy(&bits, &v, sizeof bits);
        return le(bits, 8);
    }
    // A 4-byte length and then the bytes as given, with no terminator. Nothing is cut or repaired
    // here, which is what lets the tests exceed the limits.
    RawRecord& text(std::string_view s) {
        le(s.size(), 4);
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    // Refers to a member, so a caller working on a temporary has to copy it within the same
    // expression, as the helpers below do by returning a value.
    const Bytes& bytes() const { return bytes_; }

private:
    RawRecord& le(std::uint64_t v, int n) {
        // Lowest byte first: 0x20000000 in four bytes becomes 00 00 00 20.
        for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes bytes_;
};

// With no mask bytes the second text is empty, which stands for a write without a mask.
Bytes memory_write(std::size_t n, std::size_t mask_bytes = 0) {
    return RawRecord(3).i32(0).i32(0x20000000).text(std::string(n, 'x')).text(std::string(mask_bytes, '\x0F')).bytes();
}
Bytes probe_lost(std::string_view reason) { return RawRecord(6).i32(0).i32(0).text(reason).bytes(); }
Bytes target_reset(std::string_view error) { return RawRecord(7).i32(0).i32(0).u8(0).text(error).bytes(); }
// The zero byte says that no probe id follows; the byte 1 says that the exception text does.
Bytes log_entry(std::string_view component, std::string_view message, std::string_view exc_text) {
    return RawRecord(8).f64(1.0).f64(2.0).i32(20).u8(0).text(component).text(message).u8(1).text(exc_text).bytes();
}
// After the rate come the number of cores, then one core with its id, its number of addresses, the
// address and its row count, and last the throttle flag.
Bytes configure(std::int32_t rate) { return RawRecord(1).i32(rate).i32(1).i32(0).i32(1).i32(0x20000000).i32(50).u8(1).bytes(); }

// Records the encoder can never produce are refused; those at the limits are read.
TEST(Codec, RecordsBeyondTheEncodersLimitsAreRefused) {
    const std::string at_limit(MAX_REASON_BYTES, 'r');
    // Most limits are tried at the exact size and one byte over. In the UTF-8 cases C0 AF and E0
    // 80 AF are longer spellings of "/", ED A0 80 would be U+D800, and F4 90 80 80 would be
    // U+110000, one past the last code point, F4 8F BF BF, which is accepted.
    const struct {
        const char* what;
        Bytes bytes;
        bool accepted;
    } cases[] = {
        {"memory write at the limit", memory_write(MAX_WRITE_BYTES), true},
        {"memory write one byte over", memory_write(MAX_WRITE_BYTES + 1), false},
        {"300-byte memory write", memory_write(300), false},
        {"masked memory write", memory_write(4, 4), true},
        {"mask shorter than the write", memory_write(4, 3), false},
        {"mask longer than the write", memory_write(1, 2), false},
        {"mask at the limit", memory_write(MAX_WRITE_BYTES, MAX_WRITE_BYTES), true},
        {"reason at the limit", probe_lost(at_limit), true},
        {"reason one byte over", probe_lost(at_limit + "r"), false},
        {"20,000-byte reason", probe_lost(std::string(20000, 'r')), false},
        {"reset error one byte over", target_reset(at_limit + "e"), false},
        {"log texts at the limits",
         log_entry(std::string(MAX_COMPONENT_BYTES, 'c'), std::string(MAX_MESSAGE_BYTES, 'm'),
                   std::string(MAX_EXC_TEXT_BYTES, 'x')),
         true},
        {"component over", log_entry(std::string(MAX_COMPONENT_BYTES + 1, 'c'), "", ""), false},
        {"message over", log_entry("", std::string(MAX_MESSAGE_BYTES + 1, 'm'), ""), false},
        {"exception text over", log_entry("", "", std::string(MAX_EXC_TEXT_BYTES + 1, 'x')), false},
        {"reason of valid UTF-8", probe_lost("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"), true},
        {"stray byte 0xFF", probe_lost("a\xFF"), false},
        {"lone continuation byte", probe_lost("\x80"), false},
        {"overlong slash", probe_lost("\xC0\xAF"), false},
        {"overlong three-byte form", probe_lost("\xE0\x80\xAF"), false},
        {"surrogate", probe_lost("\xED\xA0\x80"), false},
        {"beyond U+10FFFF", probe_lost("\xF4\x90\x80\x80"), false},
        {"character cut short", probe_lost("\xE2\x82"), false},
        {"reset error not UTF-8", target_reset("\xFE"), false},
        {"component not UTF-8", log_entry("\xC3", "", ""), false},
        {"message not UTF-8", log_entry("", "\xC3(", ""), false},
        {"exception text not UTF-8", log_entry("", "", "\xFF"), false},
        {"sample rate 1", configure(1), true},
        {"sample rate 0", configure(0), false},
        {"negative sample rate", configure(-200), false},
        {"lowest sample rate", configure(std::numeric_limits<std::int32_t>::min()), false},
    };
    for (const auto& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(decode(c.bytes)) << c.what;
            // What is read is what the encoder writes for it.
            EXPECT_EQ(encode(decode(c.bytes)), c.bytes) << c.what;
        } else {
            EXPECT_THROW(decode(c.bytes), CodecError) << c.what;
        }
    }
    // The same bad rate sent as a hexadecimal argument must meet the same check as the binary
    // form.
    std::string hex;
    for (auto x : configure(0)) hex += fmt::format("{:02x}", x);
    EXPECT_THROW(decode_configure_argument(hex), CodecError);
}

// The encoder keeps to the limits the decoder checks.
TEST(Codec, TheEncoderWritesOnlyWhatTheDecoderReads) {
    EXPECT_THROW(encode(CmdConfigure{0, {}, true}), CodecError);
    EXPECT_THROW(encode(CmdConfigure{-5, {}, true}), CodecError);
    EXPECT_THROW(encode(CmdConfigure{100, {CoreConfig{0, {1u}, 0}}, true}), CodecError);
    // The row count has an upper limit as well as a lower one.
    EXPECT_THROW(encode(CmdConfigure{100, {CoreConfig{0, {1u}, MAX_SLOT_ROWS + 1}}, true}), CodecError);
    // Broken bytes in a text become U+FFFD, then the text is cut to its limit.
    const struct {
        // The literal with \xFF is split before the "b", which would otherwise be taken as another
        // digit of the escape.
        std::string text;
        // Each broken byte is replaced on its own: the two bytes of a character cut short become
        // two U+FFFD, and the three of a surrogate become three.
        std::string sent;
    } texts[] = {
        {"ok \xC3\xA9", "ok \xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80!", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(std::get<ProbeLost>(decode(encode(ProbeLost{0, 0, t.text}))).reason, t.sent) << t.text;
        const LogEntry entry = decode_log_entry(encode(LogEntry{0, 0, 20, std::nullopt, t.text, t.text, t.text}));
        EXPECT_EQ(entry.component, t.sent);
        EXPECT_EQ(entry.message, t.sent);
        EXPECT_EQ(entry.exc_text, t.sent);
    }
    // Each of these bytes grows to three when it is replaced, so a text that fits before the
    // repair is three times too long after it. The limit must therefore be applied to the repaired
    // text.
    const std::string broken(MAX_REASON_BYTES, '\xFF');
    const std::string reason = std::get<ProbeLost>(decode(encode(ProbeLost{0, 0, broken}))).reason;
    EXPECT_LE(reason.size(), MAX_REASON_BYTES);
    EXPECT_TRUE(reason.starts_with("\xEF\xBF\xBD"));
}

TEST(Codec, QueueDecodersRefuseRecordsOfOtherQueues) {
    const Bytes shutdown = encode(CmdShutdown{});
    const Bytes ready = encode(ChunkReady{});
    const Bytes entry = encode(LogEntry{});
    EXPECT_TRUE(std::holds_alternative<CmdShutdown>(decode_control(shutdown)));
    // The record is well formed; it is refused only because its kind does not belong on this
    // queue.
    EXPECT_THROW(decode_control(ready), CodecError);
    EXPECT_TRUE(std::holds_alternative<ChunkReady>(decode_data(ready)));
    EXPECT_THROW(decode_data(shutdown), CodecError);
    EXPECT_THROW(decode_data(entry), CodecError);
    EXPECT_THROW(decode_log_entry(ready), CodecError);
    // A configuration is a command, yet the control queue does not take it; it travels as an
    // argument, as in the next test.
    EXPECT_THROW(decode_control(encode(CmdConfigure{})), CodecError);
}

TEST(Codec, ConfigurationTravelsAsOneArgument) {
    CmdConfigure cfg{200, {CoreConfig{0, {0x20000000u, 0x20000010u}, 50}}, true};
    const std::string arg = encode_argument(cfg);
    // Only lowercase hexadecimal digits may appear, two for each byte.
    EXPECT_EQ(arg.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(decode_configure_argument(arg), cfg);
    // In turn: an odd number of digits, a character that is no digit after a valid start, no
    // digits at all, a whole extra byte after a complete record, and nothing.
    for (const std::string& bad : {arg.substr(1), arg + "0g", std::string("zz"), encode_argument(CmdConfigure{}) + "00",
                                  std::string()}) {
        EXPECT_THROW(decode_configure_argument(bad), CodecError) << bad;
    }
    // Too many addresses for one argument: refused, not cut.
    CmdConfigure huge{200, {CoreConfig{0, std::vector<std::uint32_t>(MAX_ARGUMENT_CHARS / 8, 4u), 50}}, true};
    // An address takes 4 bytes and so 8 characters, which means the addresses alone fill the limit
    // and the other fields push the argument past it.
    EXPECT_THROW(encode_argument(huge), CodecError);
    // A shutdown is not a configuration.
    const Bytes b = encode(CmdShutdown{});
    std::string hex;
    for (auto x : b) hex += fmt::format("{:02x}", x);
    // The digits and the record are both valid here, so the refusal must come from a check of the
    // kind.
    EXPECT_THROW(decode_configure_argument(hex), CodecError);
}

}  // namespace
}  // namespace kelvara::ipc
