/*
 * Serves the channels of one HDF5 capture as time and value arrays, either exact or reduced to a
 * point budget. The constructor opens the file, reads the session attributes and walks the groups
 * once to map display names to group paths. A read then opens the two datasets of its channel,
 * bisects the timestamps for the index range and picks the exact or the streamed path from the
 * bucket width. Stored times are monotonic; the session's two clock values give the shift that
 * makes them absolute.
 */
#include "core/storage/file_reader.h"

#include "core/storage/decimation.h"
#include "core/storage/sample_types.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace kelvara::storage {
namespace fs = std::filesystem;

// Handles opened for a single call and closed with this object. Only the element type of the
// samples is kept, because timestamps are converted to double on every read.
struct FileReader::Channel {
    std::string name;
    H5Id timestamps;
    H5Id samples;
    hsize_t length = 0;
    SampleDtype dtype = SampleDtype::Float64;
};

namespace {

// Calls f with a value of the element type of dtype (to deduce T).
template <typename F>
decltype(auto) with_element_type(SampleDtype dtype, F&& f) {
    // The visited array is empty and serves only to select T; the value passed to f carries no
    // data. std::visit needs the same return type from f for every element type.
    return std::visit(
        [&](const auto& array) -> decltype(auto) {
            using T = typename std::decay_t<decltype(array)>::element_type::value_type;
            return f(T{});
        },
        empty_samples(dtype));
}

// Borrowed pointers handed through the C callback; they need to stay valid only while H5Ovisit
// runs.
struct VisitState {
    hid_t file;
    std::vector<std::string>* channels;
    std::unordered_map<std::string, std::string>* index;
};

// Whether a dataset can be read as one channel column: one-dimensional and numeric.
bool is_column(hid_t loc, const std::string& path) {
    // The dataset is opened just for this test. A failed open leaves entries on the HDF5 error
    // stack, which visit_object clears.
    H5Id dataset(H5Dopen2(loc, path.c_str(), H5P_DEFAULT));
    if (!dataset || !length_1d(dataset.get())) return false;
    H5Id type(H5Dget_type(dataset.get()));
    return type && dtype_of_hdf5(type.get()).has_value();
}

// Callback for each object under the root. Returning 0 continues the walk, so an unsuitable group
// is skipped without ending the indexing. The name "." is the starting group itself.
herr_t visit_object(hid_t root, const char* name, const H5O_info_t* info, void* data) {
    auto* state = static_cast<VisitState*>(data);
    if (info->type != H5O_TYPE_GROUP || std::string_view(name) == ".") return 0;
    const std::string path(name);
    // A group is a channel when it holds readable samples and timestamps;
    // anything else another tool put in the file is passed over.
    if (!link_exists(root, path + "/samples") || !link_exists(root, path + "/timestamps") ||
        !is_column(root, path + "/samples") || !is_column(root, path + "/timestamps")) {
        // Failed probes are expected here; clearing them keeps their text out of a later,
        // unrelated error message.
        H5Eclear2(H5E_DEFAULT);
        return 0;
    }
    std::optional<std::string> display;
    if (H5Id group(H5Gopen2(root, name, H5P_DEFAULT)); group) display = read_string_attribute(group.get(), "name");
    H5Eclear2(H5E_DEFAULT);
    if (!display) {
        // Without a name attribute the last path component is shown: "a/b/speed" becomes "speed",
        // and "speed" stays as it is.
        const auto slash = path.rfind('/');
        display = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    // When two groups share a display name, the one visited later takes over the index entry,
    // while the name stays listed once at its first position.
    auto [it, inserted] = state->index->insert_or_assign(*display, path);
    if (inserted) state->channels->push_back(*display);
    return 0;
}

}  // namespace

FileReader::FileReader(const fs::path& path) : path_(path) {
    // Comes before the first HDF5 call, because the function also sets up how the library behaves
    // at process exit.
    quiet_hdf5_errors();
    const std::string what = "Cannot open capture " + path.string();
    std::error_code ec;
    // The error_code overload keeps a missing or unreachable path from raising filesystem_error,
    // so callers see a CaptureError instead.
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) throw CaptureError(what + ": no such file");
    if (!fs::is_regular_file(status)) throw CaptureError(what + ": not a regular file");
    // The answer has three values: positive for HDF5, zero for another format and negative when
    // the test itself failed. Only the last has library error text worth adding.
    const htri_t is_hdf5 = H5Fis_hdf5(path.c_str());
    if (is_hdf5 == 0) throw CaptureError(what + ": not an HDF5 file");
    if (is_hdf5 < 0) throw_hdf5_error(what);
    // Sample data is read in large slices straight into the caller's
    // buffers: no sieve buffer and no chunk cache in between (each would
    // add one copy of every byte; a bisection step then reads 8 bytes).
    H5Id fapl = checked(H5Pcreate(H5P_FILE_ACCESS), what);
    checked(H5Pset_sieve_buf_size(fapl.get(), 0), what);
    file_ = checked(H5Fopen(path.c_str(), H5F_ACC_RDONLY, fapl.get()), what);

    if (link_exists(file_.get(), "session")) {
        if (H5Id session(H5Gopen2(file_.get(), "session", H5P_DEFAULT)); session) {
            // Each attribute is optional. With both clock values absent the offset is zero, and
            // absolute times equal the stored ones.
            start_wall_ = read_double_attribute(session.get(), "capture_start_wall").value_or(0.0);
            start_monotonic_ = read_double_attribute(session.get(), "capture_start_monotonic").value_or(0.0);
            workspace_json_ = read_string_attribute(session.get(), "workspace_json").value_or("");
            elf_path_ = read_string_attribute(session.get(), "elf_path").value_or("");
        }
        H5Eclear2(H5E_DEFAULT);
    }
    index_channels();
}

FileReader::~FileReader() = default;

void FileReader::index_channels() {
    VisitState state{file_.get(), &channels_, &index_};
    // Visiting in increasing name order makes the channel list repeatable, and also settles which
    // of two groups with the same display name wins.
    if (H5Ovisit(file_.get(), H5_INDEX_NAME, H5_ITER_INC, visit_object, &state) < 0)
        throw_hdf5_error("Cannot read the channels of capture " + path_.string());
}

// The channel list and session values remain available after closing, but reading a known channel
// then throws from open_channel.
void FileReader::close() { file_.reset(); }

std::vector<std::string> FileReader::list_channels() const { return channels_; }

std::optional<FileReader::Channel> FileReader::open_channel(const std::string& name) const {
    auto it = index_.find(name);
    // The name is looked up before the file handle is tested, so an unknown channel is reported as
    // absent even on a closed capture.
    if (it == index_.end()) return std::nullopt;
    quiet_hdf5_errors();
    if (!file_) throw CaptureError("Capture " + path_.string() + " is closed");
    const std::string what = fmt::format("Cannot read channel {} of capture {}", name, path_.string());
    Channel ch;
    ch.name = name;
    H5Id dapl = checked(H5Pcreate(H5P_DATASET_ACCESS), what);
    // Zero slots and zero bytes disable the chunk cache. It is set here because this access list
    // belongs to a dataset, while the sieve buffer was switched off for the whole file.
    checked(H5Pset_chunk_cache(dapl.get(), 0, 0, H5D_CHUNK_CACHE_W0_DEFAULT), what);
    ch.timestamps = checked(H5Dopen2(file_.get(), (it->second + "/timestamps").c_str(), dapl.get()), what);
    ch.samples = checked(H5Dopen2(file_.get(), (it->second + "/samples").c_str(), dapl.get()), what);
    auto t_len = length_1d(ch.timestamps.get());
    auto v_len = length_1d(ch.samples.get());
    H5Id t_type(H5Dget_type(ch.timestamps.get()));
    H5Id v_type(H5Dget_type(ch.samples.get()));
    // The type handle is tested first, so a failed type query ends in the "not numeric" error
    // below.
    auto t_dtype = t_type ? dtype_of_hdf5(t_type.get()) : std::nullopt;
    auto v_dtype = v_type ? dtype_of_hdf5(v_type.get()) : std::nullopt;
    if (!t_len || !v_len) throw CaptureError(what + ": its datasets are not one-dimensional");
    if (!t_dtype || !v_dtype) throw CaptureError(what + ": its datasets are not numeric");
    // Equal in every capture this program writes; a foreign file is read up
    // to the shorter one so that times and values stay paired.
    ch.length = std::min(*t_len, *v_len);
    ch.dtype = *v_dtype;
    return ch;
}

std::pair<hsize_t, hsize_t> FileReader::index_range(const Channel& ch, TimeBound start, TimeBound end) const {
    // First index whose absolute time is above the value (right) or not
    // below it (left). Bounds are compared with the times exactly as a read
    // gives them (stored stamp plus offset, rounded at the wall clock's
    // magnitude), never by moving the bound to the file's clock: that round
    // trip rounds differently, and a bound taken from a sample's own time
    // would leave that sample out.
    const double shift = offset();
    // Needs timestamps in non-decreasing order. For times 1, 2, 2, 3 and the value 2, the left
    // search gives 1 and the right search gives 3, so bounds of 2 and 2 select [1, 3), which is
    // both equal samples.
    auto bisect = [&](double value, bool right) {
        hsize_t lo = 0, hi = ch.length;
        while (lo < hi) {
            // Written as lo plus half the distance so the sum cannot overflow. mid stays below hi,
            // so the one-element read is within the channel.
            const hsize_t mid = lo + (hi - lo) / 2;
            double t = 0.0;
            if (read_slice(ch.timestamps.get(), H5T_NATIVE_DOUBLE, &t, mid, 1) < 0)
                throw_hdf5_error(fmt::format("Cannot read channel {} of capture {}", ch.name, path_.string()));
            t = shift_time(t, shift);
            if (right ? t <= value : t < value)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    hsize_t lo = 0, hi = ch.length;
    if (start) lo = bisect(*start, false);
    if (end) hi = bisect(*end, true);
    // A start later than the end can give hi below lo. Raising hi to lo yields an empty range and
    // keeps the unsigned hi - lo in the callers from wrapping around.
    return {lo, std::max(lo, hi)};
}

Series FileReader::read_exact(const Channel& ch, hsize_t lo, hsize_t hi, double shift) const {
    const hsize_t n = hi - lo;
    // The empty result still carries the channel's element type, unlike the one for an unknown
    // channel, which has no type to pass on.
    if (n == 0) return Series::empty(ch.dtype);
    const std::string what = fmt::format("Cannot read channel {} of capture {}", ch.name, path_.string());
    // Tested before the vectors are sized, so an oversized range ends in a CaptureError instead of
    // a huge allocation.
    if (n > static_cast<hsize_t>(MAX_EXACT_READ_SAMPLES))
        throw CaptureError(fmt::format("{}: {} samples are too many to read at once", what, n));
    std::vector<double> times(n);
    if (read_slice(ch.timestamps.get(), H5T_NATIVE_DOUBLE, times.data(), lo, n) < 0) throw_hdf5_error(what);
    shift_times(times, shift);
    SampleArray values = with_element_type(ch.dtype, [&](auto zero) -> SampleArray {
        using T = decltype(zero);
        // T and the memory type both come from ch.dtype, so the buffer's element size matches what
        // the library writes into it.
        std::vector<T> v(n);
        if (read_slice(ch.samples.get(), hdf5_memory_type(ch.dtype), v.data(), lo, n) < 0) throw_hdf5_error(what);
        return make_shared_array(std::move(v));
    });
    return Series{make_shared_array(std::move(times)), std::move(values)};
}

Series FileReader::read_streamed(const Channel& ch, hsize_t lo, hsize_t hi, int64_t width, double shift) const {
    const std::string what = fmt::format("Cannot read channel {} of capture {}", ch.name, path_.string());
    // The block is the largest multiple of width within BLOCK_SAMPLES, but at least one bucket.
    // Width 3 gives 699050 buckets or 2097150 samples; a width of 5000000 gives a block of
    // 5000000. Whole buckets keep a bucket from being split between two reads.
    const hsize_t block = static_cast<hsize_t>(std::max<int64_t>(1, BLOCK_SAMPLES / width) * width);
    return with_element_type(ch.dtype, [&](auto zero) -> Series {
        using T = decltype(zero);
        std::vector<double> kept_times;
        std::vector<T> kept_values;
        // The block buffers live outside the loop so their memory is reused from one block to the
        // next.
        std::vector<double> times;
        std::vector<T> values;
        for (hsize_t pos = lo; pos < hi; pos += block) {
            const hsize_t m = std::min(block, hi - pos);
            times.resize(m);
            values.resize(m);
            if (read_slice(ch.timestamps.get(), H5T_NATIVE_DOUBLE, times.data(), pos, m) < 0 ||
                read_slice(ch.samples.get(), hdf5_memory_type(ch.dtype), values.data(), pos, m) < 0)
                throw_hdf5_error(what);
            const auto count = static_cast<core::Index>(m);
            // Each block but the last is a multiple of width, so a partial bucket can occur only
            // at the end of the range.
            const core::Index whole = (count / width) * width;
            std::span<const T> view(values);
            // These indices count from the start of the block, not of the channel, so they are
            // valid only against the current buffers and must be gathered before the next read.
            core::IndexArray indices = core::bucket_peak_indices<T>(view, 0, whole, width);
            if (whole < count) {
                core::IndexArray tail = core::bucket_peak_indices<T>(view, whole, count, count - whole);
                indices.insert(indices.end(), tail.begin(), tail.end());
            }
            for (core::Index i : indices) {
                kept_times.push_back(times[static_cast<size_t>(i)]);
                kept_values.push_back(values[static_cast<size_t>(i)]);
            }
            if (pos + m >= hi && (kept_times.empty() || kept_times.back() != times[m - 1])) {
                kept_times.push_back(times[m - 1]);
                kept_values.push_back(values[m - 1]);
            }
        }
        // Shifting waits until the end so that only the kept times are converted, not every sample
        // read.
        shift_times(kept_times, shift);
        return Series{make_shared_array(std::move(kept_times)), SampleArray(make_shared_array(std::move(kept_values)))};
    });
}

Series FileReader::read_channel(const std::string& channel, TimeBound start, TimeBound end) const {
    auto ch = open_channel(channel);
    if (!ch) return Series::empty();
    auto [lo, hi] = index_range(*ch, start, end);
    return read_exact(*ch, lo, hi, offset());
}

Series FileReader::read_channel_decimated(const std::string& channel, int64_t budget, TimeBound start,
                                          TimeBound end) const {
    auto ch = open_channel(channel);
    if (!ch) return Series::empty();
    auto [lo, hi] = index_range(*ch, start, end);
    // The width follows from the samples inside the bounds, not from the channel's length, so a
    // narrow range comes back exact once it fits the budget. A budget of zero or below also means
    // exact, subject to read_exact's size limit.
    const int64_t width = core::bucket_step(static_cast<core::Index>(hi - lo), budget);
    return width == 1 ? read_exact(*ch, lo, hi, offset()) : read_streamed(*ch, lo, hi, width, offset());
}

std::optional<Series> FileReader::read_channel_monotonic(const std::string& channel, int64_t budget) const {
    auto ch = open_channel(channel);
    // An unknown channel gives an empty series, not an absent result.
    if (!ch) return Series::empty();
    const int64_t width = budget > 0 ? core::bucket_step(static_cast<core::Index>(ch->length), budget) : 1;
    // Times stay on the file's own clock: no shift there and back.
    return width == 1 ? read_exact(*ch, 0, ch->length, 0.0) : read_streamed(*ch, 0, ch->length, width, 0.0);
}

std::optional<size_t> FileReader::sample_count(const std::string& channel) const {
    auto ch = open_channel(channel);
    if (!ch) return std::nullopt;
    return static_cast<size_t>(ch->length);
}

std::pair<double, double> FileReader::time_range() const {
    const auto range = monotonic_range();
    // A capture without samples reports (0, 0), without the offset applied.
    if (!range) return {0.0, 0.0};
    return {range->first + offset(), range->second + offset()};
}

std::optional<std::pair<double, double>> FileReader::monotonic_range() const {
    std::optional<double> first, last;
    for (const auto& name : channels_) {
        auto ch = open_channel(name);
        // Empty channels are skipped, which also keeps length - 1 below from wrapping around.
        if (!ch || ch->length == 0) continue;
        double a = 0.0, b = 0.0;
        if (read_slice(ch->timestamps.get(), H5T_NATIVE_DOUBLE, &a, 0, 1) < 0 ||
            read_slice(ch->timestamps.get(), H5T_NATIVE_DOUBLE, &b, ch->length - 1, 1) < 0)
            throw_hdf5_error(fmt::format("Cannot read channel {} of capture {}", name, path_.string()));
        // Only the end samples are read, relying on time order within a channel. Channels spanning
        // 1 to 5 and 3 to 9 give (1, 9).
        first = first ? std::min(*first, a) : a;
        last = last ? std::max(*last, b) : b;
    }
    if (!first) return std::nullopt;
    return std::pair{*first, *last};
}

}  // namespace kelvara::storage
