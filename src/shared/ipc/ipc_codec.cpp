/*
 * Turns records into bytes and back for the queues and the start-up argument. A record is one
 * version byte, one tag byte and a body whose fields have no names or markers, so write_body and
 * read_body must treat the same fields in the same order and width. Encoding goes through Writer,
 * which repairs and shortens texts, while decoding goes through Reader, which checks lengths
 * before it touches the bytes and refuses leftovers. The decoders for a single queue then narrow
 * the general Record to the types that queue carries, and the start-up configuration is
 * additionally spelled as hexadecimal text. Failures are reported as CodecError.
 */
#include "shared/ipc/ipc_codec.h"

#include "shared/records/byte_order.h"

#include <fmt/format.h>

#include <limits>
#include <type_traits>

namespace kelvara::ipc {
namespace {

// These numbers are the second byte of an encoded record, so changing one changes the format.
// decode() accepts the range from Configure to ProbeOpened, so a new tag must extend that bound
// and also needs a branch in tag_of, a write_body and a case in read_body.
enum class Tag : std::uint8_t {
    Configure = 1,
    Shutdown = 2,
    WriteMemory = 3,
    ResetTarget = 4,
    ChunkReady = 5,
    ProbeLost = 6,
    TargetReset = 7,
    LogEntry = 8,
    ProbeOpened = 9,
};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at the start of text (no
// overlong forms, surrogates or code points beyond U+10FFFF); 0 when the
// bytes there are not one.
std::size_t character_length(std::string_view text) {
    // The text must not be empty, because the first byte is read before any size test; both
    // callers loop only while bytes remain.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t n = 0;
    unsigned char low = 0x80;  // bounds of the second byte
    unsigned char high = 0xBF;
    // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms, and a lone
    // continuation byte falls through to the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // The size test comes first so that byte(1) is never read past the end. For E2 82 AC, n is 3,
    // 0x82 lies within 0x80 to 0xBF and AC is a continuation, giving 3; ED A0 80 fails here
    // because 0xA0 is above the 0x9F bound.
    if (text.size() < n || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (!is_continuation(text[i])) return 0;
    }
    return n;
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = character_length(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

// The text with every byte that does not belong to a well-formed character
// replaced by U+FFFD, so that any text the program holds can be sent.
std::string repaired_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size() + 16);
    while (!text.empty()) {
        const std::size_t n = character_length(text);
        if (n == 0) {
            out += REPLACEMENT;
            // Skips a single byte, not the length the lead announced, so a good character right
            // after a broken one survives: E2 41 becomes U+FFFD followed by "A". One bad byte
            // grows to three, so the result can be up to three times as long as the input.
            text.remove_prefix(1);
        } else {
            out += text.substr(0, n);
            text.remove_prefix(n);
        }
    }
    return out;
}

// Limits of the values a record may carry, checked by the encoder before
// writing and by the decoder after reading: bytes the encoder cannot produce
// are never accepted.
void check_sample_rate(int rate) {
    if (rate < MIN_SAMPLE_RATE) throw CodecError(fmt::format("sample rate {} is below {}", rate, MIN_SAMPLE_RATE));
}
void check_slot_rows(int rows) {
    // Refusing zero and negative counts here means a decoded CoreConfig describes a slot with room
    // for at least one row.
    if (rows < 1 || rows > MAX_SLOT_ROWS)
        throw CodecError(fmt::format("rows per slot {} out of range 1 to {}", rows, MAX_SLOT_ROWS));
}
void check_write_size(std::size_t n) {
    if (n > MAX_WRITE_BYTES) throw CodecError(fmt::format("memory write of {} bytes exceeds {} bytes", n, MAX_WRITE_BYTES));
}
void check_write_mask(const CmdWriteMemory& v) {
    // The sizes must match because the mask is paired with the data byte for byte: a 2-byte mask
    // for a 4-byte write is refused, and so is any mask for an empty write.
    if (!v.mask.empty() && v.mask.size() != v.raw_bytes.size())
        throw CodecError(fmt::format("memory write mask of {} bytes for {} bytes", v.mask.size(), v.raw_bytes.size()));
}

class Writer {
public:
    Writer() : out_(own_) {}
    // Writes into out, replacing what it held and keeping its room.
    explicit Writer(Bytes& out) : out_(out) { out_.clear(); }

    template <typename T>
    void put(T value) {
        const std::size_t at = out_.size();
        // Growing the buffer first gives store_le its sizeof(T) bytes to fill. Callers name T
        // explicitly, since it fixes the field's width in the format.
        out_.resize(at + sizeof(T));
        store_le<T>(out_.data() + at, value);
    }
    void put_bool(bool value) { put<std::uint8_t>(value ? 1 : 0); }
    void put_count(std::size_t n) {
        if (n > std::numeric_limits<std::uint32_t>::max()) throw CodecError("list too long to encode");
        put<std::uint32_t>(static_cast<std::uint32_t>(n));
    }
    void put_text(std::string_view text) {
        put_count(text.size());
        out_.insert(out_.end(), text.begin(), text.end());
    }
    // A text as valid UTF-8 of at most max_bytes bytes.
    void put_capped(std::string_view text, std::size_t max_bytes) {
        // The repair must come before the cut: it can lengthen the text, and truncate_utf8 finds
        // character borders only in valid UTF-8. In this order the result meets both tests that
        // get_text makes.
        put_text(truncate_utf8(repaired_utf8(text), max_bytes));
    }
    void put_optional_capped(const std::optional<std::string>& text, std::size_t max_bytes) {
        put_bool(text.has_value());
        if (text) put_capped(*text, max_bytes);
    }
    Bytes take() { return std::move(out_); }
    std::size_t size() const { return out_.size(); }

private:
    Bytes own_;
    Bytes& out_;
};

// Reads fields from the front of a byte span that it does not own, so the bytes must outlive it.
// The position moves only after need() or get_count() has shown that enough bytes are left, so it
// never passes the end and remaining() cannot wrap below zero.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

    template <typename T>
    T get() {
        need(sizeof(T));
        T v = load_le<T>(in_.data() + pos_);
        pos_ += sizeof(T);
        return v;
    }
    bool get_bool() {
        const auto b = get<std::uint8_t>();
        // Accepting just 0 and 1 leaves each boolean a single encoding, the one put_bool writes.
        if (b > 1) throw CodecError(fmt::format("invalid boolean byte {}", b));
        return b == 1;
    }
    // A count of items of at least item_size bytes each, checked against
    // what is left so that a forged count cannot ask for a huge allocation.
    std::size_t get_count(std::size_t item_size) {
        const std::size_t n = get<std::uint32_t>();
        // Dividing what is left, instead of multiplying the count, cannot overflow. With 10 bytes
        // left and 4-byte items, 10 / 4 allows 2, so a count of 3 is refused.
        if (item_size > 0 && n > remaining() / item_size)
            throw CodecError(fmt::format("count {} exceeds the {} bytes left", n, remaining()));
        return n;
    }
    // Bytes of at most max_bytes.
    std::string get_bytes(std::size_t max_bytes, std::string_view what) {
        // An item size of 1 proves that all n bytes are present, so the copy below stays inside
        // the span.
        const std::size_t n = get_count(1);
        if (n > max_bytes) throw CodecError(fmt::format("{} of {} bytes exceeds {} bytes", what, n, max_bytes));
        std::string s(reinterpret_cast<const char*>(in_.data() + pos_), n);
        pos_ += n;
        return s;
    }
    // A text as put_capped writes it: valid UTF-8 of at most max_bytes bytes.
    std::string get_text(std::size_t max_bytes, std::string_view what) {
        std::string s = get_bytes(max_bytes, what);
        if (!is_valid_utf8(s)) throw CodecError(fmt::format("{} is not valid UTF-8", what));
        return s;
    }
    std::optional<std::string> get_optional_text(std::size_t max_bytes, std::string_view what) {
        if (!get_bool()) return std::nullopt;
        return get_text(max_bytes, what);
    }
    void finish() const {
        // Leftover bytes mean that the writer and reader disagree about the layout, so the record
        // is refused even though its fields could be read.
        if (pos_ != in_.size()) throw CodecError(fmt::format("{} unexpected trailing bytes", in_.size() - pos_));
    }

private:
    std::size_t remaining() const { return in_.size() - pos_; }
    void need(std::size_t n) const {
        if (n > remaining()) throw CodecError("record ends early");
    }

    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
};

// Lays a core out as id, address count, addresses and rows, which takes 12 + 4 * n bytes: 24 for
// three addresses. read_core must follow the same order.
void write_core(Writer& w, const CoreConfig& c) {
    check_slot_rows(c.n_samples);
    w.put<std::int32_t>(c.core_id);
    w.put_count(c.addresses.size());
    for (auto a : c.addresses) w.put<std::uint32_t>(a);
    w.put<std::int32_t>(c.n_samples);
}

CoreConfig read_core(Reader& r) {
    CoreConfig c;
    c.core_id = r.get<std::int32_t>();
    // Each address takes 4 bytes, so the reserve below cannot ask for more entries than the record
    // has bytes to fill.
    const std::size_t n = r.get_count(4);
    c.addresses.reserve(n);
    for (std::size_t i = 0; i < n; ++i) c.addresses.push_back(r.get<std::uint32_t>());
    c.n_samples = r.get<std::int32_t>();
    check_slot_rows(c.n_samples);
    return c;
}

void write_body(Writer& w, const CmdConfigure& v) {
    check_sample_rate(v.sample_rate);
    w.put<std::int32_t>(v.sample_rate);
    w.put_count(v.cores.size());
    for (const auto& c : v.cores) write_core(w, c);
    w.put_bool(v.throttle);
}
void write_body(Writer&, const CmdShutdown&) {}
void write_body(Writer& w, const CmdWriteMemory& v) {
    check_write_size(v.raw_bytes.size());
    check_write_mask(v);
    w.put<std::int32_t>(v.core_id);
    w.put<std::uint32_t>(v.address);
    // put_text is used here for its layout of a count followed by the bytes. put_capped would
    // rewrite or shorten binary data that is not valid UTF-8, which is also why the reader takes
    // these two fields with get_bytes.
    w.put_text(v.raw_bytes);
    w.put_text(v.mask);
}
void write_body(Writer& w, const CmdResetTarget& v) { w.put<std::int32_t>(v.core_id); }
void write_body(Writer& w, const ChunkReady& v) {
    w.put<std::int64_t>(v.offset);
    w.put<std::int64_t>(v.length);
    w.put<double>(v.timestamp);
    w.put<std::int32_t>(v.core_id);
    w.put<std::int32_t>(v.probe_id);
}
void write_body(Writer& w, const ProbeLost& v) {
    w.put<std::int32_t>(v.probe_id);
    w.put<std::int32_t>(v.core_id);
    w.put_capped(v.reason, MAX_REASON_BYTES);
}
void write_body(Writer& w, const ProbeOpened& v) {
    w.put<std::int32_t>(v.probe_id);
    w.put<std::int32_t>(v.core_id);
}
void write_body(Writer& w, const TargetReset& v) {
    w.put<std::int32_t>(v.probe_id);
    w.put<std::int32_t>(v.core_id);
    w.put_bool(v.ok);
    w.put_capped(v.error, MAX_REASON_BYTES);
}
void write_body(Writer& w, const LogEntry& v) {
    w.put<double>(v.timestamp);
    w.put<double>(v.wall_time);
    w.put<std::int32_t>(v.level);
    // The presence byte decides whether a value follows: an absent probe id takes 1 byte, a
    // present one 5.
    w.put_bool(v.probe_id.has_value());
    if (v.probe_id) w.put<std::int32_t>(*v.probe_id);
    w.put_capped(v.component, MAX_COMPONENT_BYTES);
    w.put_capped(v.message, MAX_MESSAGE_BYTES);
    w.put_optional_capped(v.exc_text, MAX_EXC_TEXT_BYTES);
}

// Picks the tag by type at compile time, so the order of the types in Record does not matter. A
// type without its own branch gets the LogEntry tag, so each new record type needs one here.
template <typename T>
constexpr Tag tag_of() {
    if constexpr (std::is_same_v<T, CmdConfigure>) return Tag::Configure;
    else if constexpr (std::is_same_v<T, CmdShutdown>) return Tag::Shutdown;
    else if constexpr (std::is_same_v<T, CmdWriteMemory>) return Tag::WriteMemory;
    else if constexpr (std::is_same_v<T, CmdResetTarget>) return Tag::ResetTarget;
    else if constexpr (std::is_same_v<T, ChunkReady>) return Tag::ChunkReady;
    else if constexpr (std::is_same_v<T, ProbeLost>) return Tag::ProbeLost;
    else if constexpr (std::is_same_v<T, TargetReset>) return Tag::TargetReset;
    else if constexpr (std::is_same_v<T, ProbeOpened>) return Tag::ProbeOpened;
    else return Tag::LogEntry;
}

// Reads the body that write_body produced for this tag. Fields are read in separate statements
// because each get() moves the position, and the order in which function arguments are evaluated
// is not fixed.
Record read_body(Tag tag, Reader& r) {
    switch (tag) {
        case Tag::Configure: {
            CmdConfigure v;
            v.sample_rate = r.get<std::int32_t>();
            check_sample_rate(v.sample_rate);
            const std::size_t n = r.get_count(12);  // smallest core: id, count, rows
            v.cores.reserve(n);
            for (std::size_t i = 0; i < n; ++i) v.cores.push_back(read_core(r));
            v.throttle = r.get_bool();
            return v;
        }
        case Tag::Shutdown: return CmdShutdown{};
        case Tag::WriteMemory: {
            CmdWriteMemory v;
            v.core_id = r.get<std::int32_t>();
            v.address = r.get<std::uint32_t>();
            v.raw_bytes = r.get_bytes(MAX_WRITE_BYTES, "memory write");
            v.mask = r.get_bytes(MAX_WRITE_BYTES, "memory write mask");
            // Has to wait until both fields are read; get_bytes has limited each size by itself,
            // but not compared them.
            check_write_mask(v);
            return v;
        }
        case Tag::ResetTarget: return CmdResetTarget{r.get<std::int32_t>()};
        case Tag::ChunkReady: {
            ChunkReady v;
            v.offset = r.get<std::int64_t>();
            v.length = r.get<std::int64_t>();
            v.timestamp = r.get<double>();
            v.core_id = r.get<std::int32_t>();
            v.probe_id = r.get<std::int32_t>();
            return v;
        }
        case Tag::ProbeLost: {
            ProbeLost v;
            v.probe_id = r.get<std::int32_t>();
            v.core_id = r.get<std::int32_t>();
            v.reason = r.get_text(MAX_REASON_BYTES, "reason");
            return v;
        }
        case Tag::ProbeOpened: {
            ProbeOpened v;
            v.probe_id = r.get<std::int32_t>();
            v.core_id = r.get<std::int32_t>();
            return v;
        }
        case Tag::TargetReset: {
            TargetReset v;
            v.probe_id = r.get<std::int32_t>();
            v.core_id = r.get<std::int32_t>();
            v.ok = r.get_bool();
            v.error = r.get_text(MAX_REASON_BYTES, "reset error");
            return v;
        }
        case Tag::LogEntry: {
            LogEntry v;
            v.timestamp = r.get<double>();
            v.wall_time = r.get<double>();
            v.level = r.get<std::int32_t>();
            if (r.get_bool()) v.probe_id = r.get<std::int32_t>();
            v.component = r.get_text(MAX_COMPONENT_BYTES, "log component");
            v.message = r.get_text(MAX_MESSAGE_BYTES, "log message");
            v.exc_text = r.get_optional_text(MAX_EXC_TEXT_BYTES, "exception text");
            return v;
        }
    }
    // decode() has already refused tags outside the range, so this is reached only when a tag
    // inside it has no case above.
    throw CodecError(fmt::format("unknown record tag {}", static_cast<int>(tag)));
}

// Moves the record into a variant with fewer types. The branch is chosen at compile time for each
// type, and a type the target cannot hold throws: a ChunkReady on the control queue reports tag 5.
template <typename Variant>
Variant narrow(Record record, std::string_view queue) {
    return std::visit(
        [&](auto&& v) -> Variant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_constructible_v<Variant, T&&>) {
                return Variant(std::move(v));
            } else {
                throw CodecError(fmt::format("record tag {} does not belong on the {} queue",
                                             static_cast<int>(tag_of<T>()), queue));
            }
        },
        std::move(record));
}

}  // namespace

std::string truncate_utf8(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    static constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";  // "…"
    // The ellipsis itself takes 3 bytes, so a smaller cap leaves room for nothing.
    if (max_bytes < ELLIPSIS.size()) return {};
    // Steps back until the byte at cut starts a character, so that what is kept ends on a whole
    // one. With "ab€cd" (7 bytes) and a cap of 6, cut starts at 3, inside the euro sign, and moves
    // to 2; the result is "ab…", 5 bytes.
    std::size_t cut = max_bytes - ELLIPSIS.size();
    while (cut > 0 && is_continuation(text[cut])) --cut;
    std::string out(text.substr(0, cut));
    out += ELLIPSIS;
    return out;
}

Bytes encode(const Record& record) {
    Bytes out;
    encode_into(record, out);
    return out;
}

void encode_into(const Record& record, Bytes& out) {
    // When a check throws, out is left with a partial or oversized record, so callers must not
    // send it after a CodecError.
    Writer w(out);
    w.put<std::uint8_t>(FORMAT_VERSION);
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Together with the version this makes a 2-byte header: CmdShutdown is 2 bytes in all,
            // CmdResetTarget 6.
            w.put<std::uint8_t>(static_cast<std::uint8_t>(tag_of<T>()));
            write_body(w, v);
        },
        record);
    // The configuration travels as an argument and may be any size; every
    // queued record is bounded by the caps above.
    if (!std::holds_alternative<CmdConfigure>(record) && out.size() > MAX_RECORD_SIZE)
        throw CodecError(fmt::format("record of {} bytes exceeds {} bytes", out.size(), MAX_RECORD_SIZE));
}

Record decode(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    const auto version = r.get<std::uint8_t>();
    // Tested before anything else is read, since the meaning of the later bytes depends on the
    // version.
    if (version != FORMAT_VERSION) throw CodecError(fmt::format("unknown record format {}", version));
    const auto tag = r.get<std::uint8_t>();
    // The raw byte is checked before the cast, so read_body receives a named Tag value.
    if (tag < static_cast<std::uint8_t>(Tag::Configure) || tag > static_cast<std::uint8_t>(Tag::ProbeOpened))
        throw CodecError(fmt::format("unknown record tag {}", tag));
    Record record = read_body(static_cast<Tag>(tag), r);
    r.finish();
    return record;
}

ControlRecord decode_control(std::span<const std::uint8_t> bytes) {
    return narrow<ControlRecord>(decode(bytes), "control");
}

DataRecord decode_data(std::span<const std::uint8_t> bytes) { return narrow<DataRecord>(decode(bytes), "data"); }

LogEntry decode_log_entry(std::span<const std::uint8_t> bytes) {
    // A variant with one type lets narrow() do the refusing; std::get cannot fail afterwards.
    return std::get<LogEntry>(narrow<std::variant<LogEntry>>(decode(bytes), "log"));
}

std::string encode_argument(const CmdConfigure& config) {
    static constexpr char HEX[] = "0123456789abcdef";
    const Bytes bytes = encode(config);
    // Each byte becomes two characters, so the limit is compared with twice the size, before the
    // text is built.
    if (bytes.size() * 2 > MAX_ARGUMENT_CHARS)
        throw CodecError(fmt::format("configuration of {} bytes is too large for a start-up argument", bytes.size()));
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // The high half goes first: 0xA7 becomes "a7". Hexadecimal also keeps zero bytes out of
        // the argument, where they would end a C string.
        text.push_back(HEX[b >> 4]);
        text.push_back(HEX[b & 0xF]);
    }
    return text;
}

CmdConfigure decode_configure_argument(std::string_view text) {
    // An even length guarantees that index 2 * i + 1 exists for each byte below. An empty text
    // passes this test but is refused by decode(), which finds no version byte.
    if (text.size() % 2 != 0) throw CodecError("configuration argument has an odd number of digits");
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw CodecError("configuration argument is not hexadecimal");
    };
    // Digits are accepted in either case, although encode_argument writes lowercase: "a7" and "A7"
    // both give 10 * 16 + 7 = 167.
    Bytes bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
    return std::get<CmdConfigure>(narrow<std::variant<CmdConfigure>>(decode(bytes), "start-up"));
}

}  // namespace kelvara::ipc
