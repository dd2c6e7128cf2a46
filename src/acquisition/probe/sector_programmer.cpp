/*
 * Cuts an image into the pieces that fall in each flash sector, then brings the flash in line with
 * them in up to three sweeps: compare, erase, write. program_sectors gets its plans from
 * plan_sectors and passes pointers to those that need work from one sweep to the next. Comparing
 * reads through the session while erasing and writing go through the writer, so both must address
 * the same device. An exception from either ends the run where it stands, with earlier erases and
 * writes left in place.
 */
#include "acquisition/probe/sector_programmer.h"

#include "shared/program/log.h"

#include <fmt/format.h>

#include <algorithm>

namespace kelvara::acquisition::probe {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("acquisition.probe.flash");
    return log;
}

// Reads back in pieces of this size, so a large sector still moves the bar.
constexpr std::uint32_t READ_PIECE = 4096;

void report(const std::function<void(double)>& progress, double done, double total) {
    // An empty callback is allowed. A total of zero reports 1.0, which avoids dividing by zero and
    // shows a sweep with nothing to do as finished.
    if (progress) progress(total > 0 ? std::min(1.0, done / total) : 1.0);
}

}  // namespace

void SectorWriter::erase_chip() {
    // An erase that throws stops the loop, leaving the sectors before it erased and the rest
    // untouched.
    for (const auto& s : sectors()) erase(s);
}

std::vector<SectorPlan> plan_sectors(const std::vector<LoadSegment>& image, const std::vector<FlashSector>& sectors) {
    std::vector<SectorPlan> out;
    for (const auto& sector : sectors) {
        SectorPlan plan{sector, {}};
        for (const auto& seg : image) {
            // The overlap is computed in 64 bits so that an end at 0x100000000 does not wrap to 0.
            // For a sector at 0x08004000 and a segment of 0x200 bytes at 0x08003F00, start is
            // 0x08004000 and end 0x08004100: the run takes 0x100 bytes from offset 0x100 of the
            // segment. An empty segment gives start >= end and adds no run.
            const std::uint64_t start = std::max<std::uint64_t>(seg.physical_address, sector.address);
            const std::uint64_t end = std::min<std::uint64_t>(seg.physical_address + seg.data.size(), sector.end());
            if (start >= end) continue;
            const auto from = seg.data.begin() + static_cast<std::ptrdiff_t>(start - seg.physical_address);
            plan.runs.emplace_back(static_cast<std::uint32_t>(start),
                                   std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(end - start)));
        }
        if (plan.runs.empty()) continue;
        // Segments may come in any order, and the joining below compares a run only with the one
        // before it, so it depends on this sort.
        std::sort(plan.runs.begin(), plan.runs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Runs that touch become one (initialised data stored right after the
        // code): a page is then programmed once, never again with the erased
        // value in place of the bytes the previous run wrote.
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> joined;
        for (auto& run : plan.runs) {
            // A run of 0x100 bytes at 0x08000000 and one starting at 0x08000100 are joined; a gap
            // of a single byte keeps them apart, and the gap is not filled.
            if (!joined.empty() &&
                std::uint64_t{joined.back().first} + joined.back().second.size() == std::uint64_t{run.first}) {
                auto& bytes = joined.back().second;
                bytes.insert(bytes.end(), run.second.begin(), run.second.end());
            } else {
                joined.push_back(std::move(run));
            }
        }
        plan.runs = std::move(joined);
        out.push_back(std::move(plan));
    }
    std::size_t inside = 0, total = 0;
    for (const auto& p : out) {
        for (const auto& r : p.runs) inside += r.second.size();
    }
    for (const auto& seg : image) total += seg.data.size();
    if (out.empty()) {
        throw ProbeError(ProbeErrorKind::Program, "no sections of the image land in the device's flash");
    }
    // Image bytes that miss the flash are only logged as long as something else lands in it.
    if (inside < total) {
        logger().info("{} of {} image byte(s) lie outside the device's flash and are not programmed", total - inside,
                      total);
    }
    return out;
}

SectorProgramStats program_sectors(ProbeSession& session, SectorWriter& writer, const std::vector<LoadSegment>& image,
                                   const std::string& erase_mode, const std::function<void(double)>& progress) {
    const auto plans = plan_sectors(image, writer.sectors());
    SectorProgramStats stats;
    stats.sectors = plans.size();
    const bool chip = erase_mode == "chip";
    // These point into plans, which is const and lives until the function returns, so they stay
    // valid through the later sweeps.
    std::vector<const SectorPlan*> changed;
    if (chip) {
        // A chip erase also clears sectors that already match, so every planned sector has to be
        // written again.
        for (const auto& p : plans) changed.push_back(&p);
    } else {
        // Analysis: read back exactly the image bytes of every touched sector.
        double total = 0, done = 0;
        for (const auto& p : plans) {
            for (const auto& r : p.runs) total += static_cast<double>(r.second.size());
        }
        report(progress, 0, total);
        for (const auto& p : plans) {
            bool same = true;
            for (const auto& [address, bytes] : p.runs) {
                for (std::size_t off = 0; off < bytes.size() && same; off += READ_PIECE) {
                    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(READ_PIECE, bytes.size() - off));
                    const auto got = session.read_bytes(0, static_cast<std::uint32_t>(address + off), n);
                    // A short read counts as a difference, so the sector is rewritten rather than
                    // the run aborted. A run of 10000 bytes is read as 4096, 4096 and 1808,
                    // stopping at the first piece that differs.
                    same = got.size() == n && std::equal(got.begin(), got.end(), bytes.begin() + static_cast<std::ptrdiff_t>(off));
                    done += n;
                    report(progress, done, total);
                }
                if (!same) break;
            }
            if (same) {
                ++stats.unchanged;
            } else {
                changed.push_back(&p);
            }
        }
        // A mismatch skips the rest of its sector without adding to done, so the sweep may end
        // below total and is closed here.
        report(progress, 1, 1);
    }
    // Erase.
    report(progress, 0, 1);
    if (chip) {
        writer.erase_chip();
    } else {
        for (std::size_t i = 0; i < changed.size(); ++i) {
            // The whole sector is erased but only the image's runs are written back, so other data
            // that shared a changed sector is gone afterwards.
            writer.erase(changed[i]->sector);
            report(progress, static_cast<double>(i + 1), static_cast<double>(changed.size()));
        }
    }
    report(progress, 1, 1);
    // Program.
    double total = 0, done = 0;
    for (const auto* p : changed) {
        for (const auto& r : p->runs) total += static_cast<double>(r.second.size());
    }
    report(progress, 0, total);
    for (const auto* p : changed) {
        for (const auto& [address, bytes] : p->runs) {
            writer.write(address, bytes);
            done += static_cast<double>(bytes.size());
            report(progress, done, total);
        }
    }
    report(progress, 1, 1);
    stats.erased = changed.size();
    logger().info("Flash: {} sector(s) touched, {} written, {} already matched", stats.sectors, stats.erased,
                  stats.unchanged);
    return stats;
}

}  // namespace kelvara::acquisition::probe
