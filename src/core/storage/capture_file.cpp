#include "core/storage/capture_file.h"

#include "core/storage/typed_buffer.h"
#include "shared/records/channel.h"

#include <fmt/format.h>

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <limits>
#include <system_error>

namespace kelvara::storage {
namespace fs = std::filesystem;

struct CaptureFile::Channel {
    std::string group_path;
    H5Id samples;
    H5Id timestamps;
    SampleDtype type = SampleDtype::Float32;
    hsize_t length = 0;
    // The length the file held at the last flush that succeeded: every
    // sample below it is in the file.
    hsize_t durable = 0;
    // Buffered appends, the values already in the storage type.
    std::vector<double> pending_times;
    TypedBuffer pending_values{SampleDtype::Float32};
};

namespace {

// How the channel datasets are opened: without a chunk cache, so that every
// slice goes to the file when it is written. Appends then cost the bytes
// they add (a cached chunk would be written whole at every flush), a write
// that fails fails at once for its own channel, and a flush has only the
// file's records left to write.
H5Id uncached_access(const std::string& what) {
    H5Id dapl = checked(H5Pcreate(H5P_DATASET_ACCESS), what);
    checked(H5Pset_chunk_cache(dapl.get(), 1, 0, 1.0), what);
    return dapl;
}

H5Id create_dataset(hid_t group, const char* name, hid_t file_type, const std::string& what) {
    const hsize_t dims[1] = {0};
    const hsize_t maxdims[1] = {H5S_UNLIMITED};
    const hsize_t chunk[1] = {CHUNK_SAMPLES};
    H5Id space = checked(H5Screate_simple(1, dims, maxdims), what);
    H5Id dcpl = checked(H5Pcreate(H5P_DATASET_CREATE), what);
    checked(H5Pset_chunk(dcpl.get(), 1, chunk), what);
    H5Id dapl = uncached_access(what);
    return checked(H5Dcreate2(group, name, file_type, space.get(), H5P_DEFAULT, dcpl.get(), dapl.get()), what);
}

// A file already at the path must be empty (a reserved name's placeholder);
// it is removed so that the library's exclusive create succeeds.
void clear_placeholder(const fs::path& path) {
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return;
    if (!fs::is_regular_file(status))
        throw CaptureError(fmt::format("cannot create capture {}: something other than a file is there", path.string()));
    if (fs::file_size(path, ec) != 0 || ec)
        throw CaptureError(fmt::format("cannot create capture {}: the file already exists", path.string()));
    fs::remove(path, ec);
}

// Room kept free beyond the chunks for the records the library adds: per
// write (the chunk index grows) and once for the file.
constexpr std::uint64_t WRITE_RECORDS_ROOM = 4 * 1024;
constexpr std::uint64_t FILE_RECORDS_ROOM = 64 * 1024;

// Bytes of file the next n samples from length may take: the chunks of both
// datasets they begin (the chunk that holds sample length - 1 already has
// its room), counted at the widest storage type.
std::uint64_t room_for(hsize_t length, hsize_t n) {
    const hsize_t chunks = (length + n + CHUNK_SAMPLES - 1) / CHUNK_SAMPLES - (length + CHUNK_SAMPLES - 1) / CHUNK_SAMPLES;
    return chunks * CHUNK_SAMPLES * (sizeof(double) + sizeof(double)) + WRITE_RECORDS_ROOM;
}

// Bytes the file may still grow by: the free space of the file system of its
// folder, and what the process's file size limit leaves above its present size.
std::uint64_t room_left(const std::string& folder, hid_t file) {
    std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
    struct statvfs fs_info{};
    if (::statvfs(folder.c_str(), &fs_info) == 0)
        room = std::uint64_t{fs_info.f_bavail} * fs_info.f_frsize;
    struct rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        hsize_t size = 0;
        H5Fget_filesize(file, &size);
        room = std::min<std::uint64_t>(room, limit.rlim_cur > size ? limit.rlim_cur - size : 0);
    }
    return room;
}

}  // namespace

SampleDtype storage_type_for_kind(const std::string& kind) {
    return core::dtype_from_name(sample_dtype_for(kind)).value_or(SampleDtype::Float32);
}

std::string channel_name_of(const WriteRequest& request) {
    if (!request.name.empty()) return request.name;
    return fmt::format("0x{:08X}", request.address);
}

std::string channel_group_path(int probe_id, int core_id, const std::string& name) {
    std::string safe;
    safe.reserve(name.size() + 8);
    for (char c : name) {
        if (c == '/')
            safe += "::";
        else
            safe += c;
    }
    return fmt::format("probe{}/core{}/{}", probe_id, core_id, safe);
}

CaptureFile::CaptureFile(const StartCapture& start)
    : path_(start.path),
      folder_(path_.parent_path().empty() ? std::string(".") : path_.parent_path().string()),
      meta_(start.channel_meta) {
    quiet_hdf5_errors();
    clear_placeholder(path_);
    const std::string what = "cannot create capture " + path_.string();
    file_ = checked(H5Fcreate(path_.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT), what);
    try {
        H5Id session = checked(H5Gcreate2(file_.get(), "session", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), what);
        write_double_attribute(session.get(), "capture_start_wall", start.capture_start_wall);
        write_double_attribute(session.get(), "capture_start_monotonic", start.capture_start_monotonic);
        write_string_attribute(session.get(), "workspace_json", start.workspace_json);
        write_string_attribute(session.get(), "elf_path", start.elf_path);
        const hsize_t one[1] = {1};
        const hsize_t unlimited[1] = {H5S_UNLIMITED};
        file_space_ = checked(H5Screate_simple(1, one, unlimited), what);
        memory_space_ = checked(H5Screate_simple(1, one, nullptr), what);
    } catch (const CaptureError& e) {
        file_.reset();
        throw_with_cause(CaptureError(what + ": " + e.what()));
    }
}

CaptureFile::~CaptureFile() {
    try {
        close();
    } catch (const CaptureError&) {
        // A destructor cannot report; the owner closes explicitly to see errors.
    }
}

CaptureFile::Channel& CaptureFile::channel_for(const std::string& name, const std::string& group_path) {
    if (auto it = channels_.find(group_path); it != channels_.end()) return *it->second;

    const std::string what = fmt::format("cannot create channel {} in {}", group_path, path_.string());
    auto ch = std::make_unique<Channel>();
    ch->group_path = group_path;
    const ChannelMetaEntry* entry = nullptr;
    if (auto m = meta_.find(name); m != meta_.end()) entry = &m->second;
    ch->type = storage_type_for_kind(entry ? entry->dtype : std::string());
    ch->pending_values = TypedBuffer(ch->type);

    H5Id group;
    if (link_exists(file_.get(), group_path)) {
        group = checked(H5Gopen2(file_.get(), group_path.c_str(), H5P_DEFAULT), what);
    } else {
        H5Id lcpl = checked(H5Pcreate(H5P_LINK_CREATE), what);
        checked(H5Pset_create_intermediate_group(lcpl.get(), 1), what);
        group = checked(H5Gcreate2(file_.get(), group_path.c_str(), lcpl.get(), H5P_DEFAULT, H5P_DEFAULT), what);
        static const std::string empty;
        write_string_attribute(group.get(), "name", name);
        write_string_attribute(group.get(), "alias", entry ? entry->alias : empty);
        write_string_attribute(group.get(), "color", entry ? entry->color : empty);
        write_string_attribute(group.get(), "dtype", entry ? entry->dtype : empty);
    }

    if (link_exists(group.get(), "samples") && link_exists(group.get(), "timestamps")) {
        H5Id dapl = uncached_access(what);
        ch->samples = checked(H5Dopen2(group.get(), "samples", dapl.get()), what);
        ch->timestamps = checked(H5Dopen2(group.get(), "timestamps", dapl.get()), what);
        ch->length = std::min(length_1d(ch->samples.get()).value_or(0), length_1d(ch->timestamps.get()).value_or(0));
        ch->durable = ch->length;
    } else {
        ch->samples = create_dataset(group.get(), "samples", hdf5_file_type(ch->type), what);
        ch->timestamps = create_dataset(group.get(), "timestamps", H5T_IEEE_F64LE, what);
    }

    Channel& ref = *ch;
    order_.push_back(ch.get());
    channels_.emplace(group_path, std::move(ch));
    return ref;
}

void CaptureFile::append(const WriteRequest& request) {
    if (!request.name.empty()) {
        append(request.probe_id, request.core_id, request.name, request.timestamps, request.values);
        return;
    }
    append(request.probe_id, request.core_id, channel_name_of(request), request.timestamps, request.values);
}

void CaptureFile::append(int probe_id, int core_id, const std::string& name, const SharedArray<double>& timestamps,
                         const SharedArray<double>& values) {
    if (!file_) throw CaptureError("capture is closed");
    if (refused_) return;
    static const std::vector<double> none;
    const std::vector<double>& times = timestamps ? *timestamps : none;
    const std::vector<double>& samples = values ? *values : none;
    const size_t n = std::min(times.size(), samples.size());
    // Requests are looked up by probe, core and name without building the
    // group path, which is only made the first time a channel is met.
    auto& by_name = lookup_[{probe_id, core_id}];
    Channel* found = nullptr;
    if (auto it = by_name.find(name); it != by_name.end()) {
        found = it->second;
    } else {
        found = &channel_for(name, channel_group_path(probe_id, core_id, name));
        by_name.emplace(name, found);
    }
    Channel& ch = *found;
    if (n == 0) return;
    ch.pending_times.insert(ch.pending_times.end(), times.begin(), times.begin() + n);
    ch.pending_values.append(samples.data(), n);
    if (ch.pending_times.size() >= MAX_PENDING_SAMPLES) write_pending(ch);
}

std::uint64_t CaptureFile::room_now() {
    hsize_t size = 0;
    H5Fget_filesize(file_.get(), &size);
    if (!room_read_) {
        room_at_read_ = room_left(folder_, file_.get());
        size_at_read_ = size;
        room_read_ = true;
        return room_at_read_;
    }
    const std::uint64_t grown = size > size_at_read_ ? size - size_at_read_ : 0;
    return room_at_read_ > grown ? room_at_read_ - grown : 0;
}

void CaptureFile::write_pending(Channel& ch) {
    const hsize_t n = ch.pending_times.size();
    if (n == 0) return;
    if (refused_) {
        ch.pending_times.clear();
        ch.pending_values.clear();
        return;
    }
    const hsize_t old_length = ch.length;
    const hsize_t new_length = old_length + n;
    // A write that cannot fit is not begun: the library would leave the
    // samples half written and the file claiming them.
    const std::uint64_t needed = room_for(old_length, n);
    const std::uint64_t room = room_now();
    if (room < granted_ + FILE_RECORDS_ROOM || room - granted_ - FILE_RECORDS_ROOM < needed) {
        refused_ = true;
        ch.pending_times.clear();
        ch.pending_values.clear();
        throw CaptureError(fmt::format("cannot write {} samples to {} in {}: the disk is full ({} bytes left)", n,
                                       ch.group_path, path_.string(), room));
    }
    granted_ += needed;
    const hsize_t size[1] = {new_length};
    const hsize_t unlimited[1] = {H5S_UNLIMITED};
    const hsize_t start[1] = {old_length};
    const hsize_t count[1] = {n};
    const hid_t file_space = file_space_.get();
    const hid_t memory_space = memory_space_.get();
    // Channels fed together append slices of one shape at one place, so the
    // spaces usually hold the right shape already.
    const bool same_slice = spaces_ && spaces_->length == new_length && spaces_->count == n;
    spaces_.reset();
    bool ok = H5Dset_extent(ch.samples.get(), size) >= 0 && H5Dset_extent(ch.timestamps.get(), size) >= 0;
    if (ok && !same_slice)
        ok = H5Sset_extent_simple(file_space, 1, size, unlimited) >= 0 &&
             H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0 &&
             H5Sset_extent_simple(memory_space, 1, count, nullptr) >= 0;
    if (ok) spaces_ = SliceShape{new_length, n};
    ok = ok &&
              H5Dwrite(ch.samples.get(), ch.pending_values.memory_type(), memory_space, file_space, H5P_DEFAULT,
                       ch.pending_values.data()) >= 0 &&
              H5Dwrite(ch.timestamps.get(), H5T_NATIVE_DOUBLE, memory_space, file_space, H5P_DEFAULT,
                       ch.pending_times.data()) >= 0;
    ch.pending_times.clear();
    ch.pending_values.clear();
    if (ok) {
        ch.length = new_length;
        ++dataset_appends_;
        return;
    }
    std::string reason = hdf5_error_text();
    refused_ = true;
    roll_back(ch);
    throw CaptureError(fmt::format("cannot write {} samples to {} in {}: {}", n, ch.group_path, path_.string(), reason));
}

std::string CaptureFile::write_buffers() {
    std::string first;
    for (Channel* ch : order_) {
        try {
            write_pending(*ch);
        } catch (const CaptureError& e) {
            if (first.empty()) first = e.what();
        }
    }
    return first;
}

void CaptureFile::roll_back(Channel& ch) {
    const hsize_t size[1] = {ch.durable};
    H5Dset_extent(ch.samples.get(), size);
    H5Dset_extent(ch.timestamps.get(), size);
    ch.length = ch.durable;
    H5Eclear2(H5E_DEFAULT);
}

void CaptureFile::flush_file() {
    if (!file_) return;
    // The datasets keep no chunks in memory: every sample already went to
    // the file when its slice was written, and a channel whose write failed
    // was cut back then, so the lengths written now claim only stored
    // samples. When the file-wide flush fails, every channel is cut back to
    // what the last good flush left in the file.
    granted_ = 0;
    room_read_ = false;
    if (H5Fflush(file_.get(), H5F_SCOPE_LOCAL) >= 0) {
        for (Channel* ch : order_) ch->durable = ch->length;
        return;
    }
    const std::string failure = hdf5_error_text();
    for (Channel* ch : order_) roll_back(*ch);
    H5Fflush(file_.get(), H5F_SCOPE_LOCAL);
    H5Eclear2(H5E_DEFAULT);
    refused_ = true;
    throw CaptureError(fmt::format("cannot flush capture {}: {}; it keeps the samples of its last good flush",
                                   path_.string(), failure));
}

void CaptureFile::close() {
    if (!file_) return;
    write_buffers();
    try {
        flush_file();
    } catch (const CaptureError&) {
        // Reported by the owner's own flush; the close goes on.
    }
    lookup_.clear();
    order_.clear();
    channels_.clear();
    hid_t id = file_.release();
    quiet_hdf5_errors();
    if (H5Fclose(id) < 0) throw_hdf5_error("cannot close capture " + path_.string());
}

}  // namespace kelvara::storage
