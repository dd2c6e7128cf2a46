/*
 * Walks the DWARF units of an ELF image and passes their variables to a SymbolBuilder, which
 * expands them into the symbol map. ElfParser owns the image; parse() obtains a reader from it and
 * runs the same static walk that accepts any other reader.
 */
#include "core/elf/parser.h"

#include "core/elf/dwarf_refs.h"
#include "core/elf/elf_image.h"
#include "core/elf/symbol_builder.h"
#include "shared/program/log.h"

namespace kelvara::elf {
namespace {

const log::Logger& parser_logger() {
    static const auto log = log::get_logger("core.elf.parser");
    return log;
}

}  // namespace

ElfParser::ElfParser(std::string path) : image_(std::make_unique<ElfImage>(std::move(path))) {}

ElfParser::~ElfParser() = default;

const std::string& ElfParser::path() const { return image_->path(); }

const std::string& ElfParser::elf_hash() const { return image_->sha256(); }

SymbolMap ElfParser::parse() const {
    auto reader = image_->dwarf();
    return parse_dwarf(*reader, image_->path(), image_->sha256());
}

SymbolMap ElfParser::parse_dwarf(const DwarfReader& reader, const std::string& path, const std::string& hash,
                                 std::size_t max_entries) {
    SymbolBuilder builder(reader, path, hash, max_entries);
    std::vector<SymbolBuilder::Variable> variables;
    for (const Die& unit : reader.units()) {
        // Only direct children of a unit are visited, so variables nested inside functions or
        // other entries are not collected.
        for (const Die& entry : reader.children(unit)) {
            if (reader.tag(entry) == DW_TAG_variable) {
                if (auto variable = builder.describe(entry)) {
                    variables.push_back(std::move(*variable));
                }
            }
        }
    }
    // The variables are gathered first because the reservation sums the entries of all of them
    // before any is added.
    builder.reserve_for(variables);
    for (const auto& variable : variables) {
        builder.add(variable);
    }
    SymbolMap symbols = builder.take();
    parser_logger().info("Parsed {} symbol(s) from {}", symbols.size(), path);
    return symbols;
}

}  // namespace kelvara::elf
