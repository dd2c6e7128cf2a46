#pragma once
// Decodes one raw integer read from the target (the variable's bits, least
// significant first) into a number, by the variable's kind and bit field.
#include "shared/records/channel.h"

#include <cstdint>

namespace kelvara::processing {

class TypeInterpreter {
public:
    // A bit field gives its bits as a number of the field's width, signed
    // when its declared kind holds signed values, else unsigned (tested
    // before the kind: the kind only says how the bits read). Integers take their
    // low bits as signed or unsigned; floats their IEEE bits. An enumeration
    // takes the low min(size, 4) bytes, signed when one of its enumerators is
    // negative. Other kinds give the low 32 bits unsigned.
    static double interpret(std::uint64_t raw, const ChannelSource& source);
};

}  // namespace kelvara::processing
