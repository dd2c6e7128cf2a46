#pragma once
// How the process's heap treats memory it gets back. Recomputes that build
// and drop results of a few hundred kilobytes to a few megabytes (spectra,
// statistics, histograms) would otherwise hand those pages back to the
// operating system on every free and fault them in again on the next pass,
// and touching fresh pages costs far more than the work on them. Keeping
// freed memory in the process trades a higher resident high-water mark for
// passes that reuse warm pages.
namespace kelvara {

// Blocks up to 32 MiB come from the heap rather than from their own
// mappings, and the heap keeps up to 256 MiB of free memory at its top
// before it gives any back. Call once, early, before threads start. Never
// fails: an allocator without these settings is left as it is.
void keep_freed_memory() noexcept;

}  // namespace kelvara
