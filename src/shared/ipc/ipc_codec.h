#pragma once
// Binary form of the inter-process records: a format byte, a type tag, then
// the fields in their declared order, all little-endian. Texts are a 32-bit
// length and UTF-8 bytes, optionals a presence byte, lists a 32-bit count.
//
// Every record a queue carries encodes to at most MAX_RECORD_SIZE bytes:
// long texts are cut (at a character boundary, ending in "…") so that a log
// message or an error text can never make a record too big for its queue.

#include "shared/ipc/ipc.h"
#include "shared/program/errors.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::ipc {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t FORMAT_VERSION = 1;
inline constexpr std::size_t MAX_RECORD_SIZE = 16384;

// Limits of a record's fields: the encoder cuts texts to them (and refuses
// the other values beyond them); the decoder refuses any record beyond them.
// Texts are valid UTF-8 (the encoder replaces broken bytes with U+FFFD).
inline constexpr std::size_t MAX_REASON_BYTES = 2048;     // ProbeLost.reason, TargetReset.error
inline constexpr std::size_t MAX_COMPONENT_BYTES = 256;   // LogEntry.component
inline constexpr std::size_t MAX_MESSAGE_BYTES = 8192;    // LogEntry.message
inline constexpr std::size_t MAX_EXC_TEXT_BYTES = 6144;   // LogEntry.exc_text
inline constexpr std::size_t MAX_WRITE_BYTES = 256;       // CmdWriteMemory.raw_bytes (never cut)
inline constexpr int MAX_SLOT_ROWS = 100000;              // CoreConfig.n_samples (at least 1)
inline constexpr int MIN_SAMPLE_RATE = 1;                 // CmdConfigure.sample_rate
inline constexpr std::size_t MAX_ARGUMENT_CHARS = 131071; // one command-line argument (Linux limit)

// Malformed bytes, a record beyond the limits above, or a record that cannot
// be encoded without losing data.
class CodecError : public IpcError {
public:
    using IpcError::IpcError;
};

// The text cut to at most max_bytes bytes at a UTF-8 character boundary,
// ending in "…" when it was cut.
std::string truncate_utf8(std::string_view text, std::size_t max_bytes);

Bytes encode(const Record& record);
// encode into out, replacing what it held; once out has grown, encoding
// allocates nothing.
void encode_into(const Record& record, Bytes& out);
// Throws CodecError on anything that is not exactly one well-formed record.
Record decode(std::span<const std::uint8_t> bytes);

// Decoders of one queue's records; a record of another kind is a CodecError.
ControlRecord decode_control(std::span<const std::uint8_t> bytes);
DataRecord decode_data(std::span<const std::uint8_t> bytes);
LogEntry decode_log_entry(std::span<const std::uint8_t> bytes);

// The configuration as one command-line argument (hexadecimal text) and back;
// a configuration too large for one argument is a CodecError.
std::string encode_argument(const CmdConfigure& config);
CmdConfigure decode_configure_argument(std::string_view text);

}  // namespace kelvara::ipc
