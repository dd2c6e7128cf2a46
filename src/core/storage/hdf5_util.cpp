/*
 * Wraps the HDF5 C interface with owned handles, exceptions and small typed reads and writes.
 * Failures that matter go through checked or throw_hdf5_error, which turn the library's error
 * stack into a CaptureError. Optional data, such as attributes, comes back absent instead. Slice
 * access reports a plain status, so the caller can add its own context. Handles close themselves
 * through H5Id, whose reset picks the close call from the identifier's type.
 */
#include "core/storage/hdf5_util.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kelvara::storage {
namespace {

// Upper bound for a fixed-length string attribute read from a file.
constexpr size_t MAX_FIXED_STRING = 64 * 1024 * 1024;

// Callback for one entry of the error stack. Nested library calls often repeat a description, so
// each text is kept once; returning 0 continues the walk.
herr_t collect_error(unsigned /*n*/, const H5E_error2_t* err, void* data) {
    auto* parts = static_cast<std::vector<std::string>*>(data);
    if (err && err->desc && *err->desc) {
        std::string desc(err->desc);
        if (std::find(parts->begin(), parts->end(), desc) == parts->end()) parts->push_back(desc);
    }
    return 0;
}

// Opens an attribute when it exists; invalid otherwise.
H5Id open_attribute(hid_t loc, const char* name) {
    quiet_hdf5_errors();
    // Asking first avoids an error for a missing attribute. A negative answer, meaning the query
    // failed, counts as missing too.
    if (H5Aexists(loc, name) <= 0) return H5Id();
    return H5Id(H5Aopen(loc, name, H5P_DEFAULT));
}

// Accepts a scalar space or a simple space holding exactly one element.
bool single_element(hid_t attr) {
    // The attribute readers provide room for one value only, so an attribute with more elements
    // has to be turned away before H5Aread, which would write past that room.
    H5Id space(H5Aget_space(attr));
    if (!space) return false;
    H5S_class_t cls = H5Sget_simple_extent_type(space.get());
    if (cls == H5S_SCALAR) return true;
    return cls == H5S_SIMPLE && H5Sget_simple_extent_npoints(space.get()) == 1;
}

}  // namespace

void quiet_hdf5_errors() {
    // Kept per thread because a thread-safe HDF5 build has an error stack, with its own printing
    // setting, for each thread. The exit setting below is needed only once per process.
    thread_local bool quiet = false;
    if (quiet) return;
    // A file whose close failed (a full disk) stays half-closed inside the
    // library, and the library's own clean-up at process exit would close it
    // again and crash. Files are always closed by their owners instead.
    static std::once_flag once;
    std::call_once(once, [] { H5dont_atexit(); });
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    quiet = true;
}

std::string hdf5_error_text() {
    std::vector<std::string> parts;
    // Walks from the outermost call down to the innermost cause, so the joined text goes from
    // general to specific. The stack is cleared afterwards so the next message starts fresh.
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, collect_error, &parts);
    H5Eclear2(H5E_DEFAULT);
    if (parts.empty()) return "unknown HDF5 error";
    std::string text;
    for (const auto& p : parts) {
        if (!text.empty()) text += "; ";
        text += p;
    }
    return text;
}

// Call it right after the failure, since a later HDF5 call may replace the error stack.
void throw_hdf5_error(const std::string& what) { throw CaptureError(what + ": " + hdf5_error_text()); }

bool H5Id::reset() {
    if (id_ < 0) return true;
    // Ownership is given up before closing, so a failed close is not tried again by a later reset.
    hid_t id = release();
    quiet_hdf5_errors();
    // An identifier the library no longer knows has nothing left to close and counts as success.
    if (H5Iis_valid(id) <= 0) return true;
    herr_t status = -1;
    switch (H5Iget_type(id)) {
        case H5I_FILE: status = H5Fclose(id); break;
        case H5I_GROUP: status = H5Gclose(id); break;
        case H5I_DATASET: status = H5Dclose(id); break;
        case H5I_DATASPACE: status = H5Sclose(id); break;
        case H5I_DATATYPE: status = H5Tclose(id); break;
        case H5I_ATTR: status = H5Aclose(id); break;
        case H5I_GENPROP_LST: status = H5Pclose(id); break;
        // H5Idec_ref returns the remaining reference count, so any non-negative value is mapped to
        // success.
        default: status = H5Idec_ref(id) < 0 ? -1 : 0; break;
    }
    // The result matters most for a file being written, where closing can be the point at which a
    // write error shows.
    return status >= 0;
}

// Takes ownership of a valid identifier. The overload below is for calls that return only a
// status.
H5Id checked(hid_t id, const std::string& what) {
    if (id < 0) throw_hdf5_error(what);
    return H5Id(id);
}

void checked(herr_t status, const std::string& what) {
    if (status < 0) throw_hdf5_error(what);
}

std::optional<hsize_t> length_1d(hid_t dataset) {
    H5Id space(H5Dget_space(dataset));
    // A scalar dataset has rank 0 and is refused along with those of higher rank. A length of zero
    // is a valid result, distinct from absent.
    if (!space || H5Sget_simple_extent_ndims(space.get()) != 1) return std::nullopt;
    hsize_t dims[1] = {0};
    if (H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0) return std::nullopt;
    return dims[0];
}

namespace {

// The file space with [offset, offset + count) selected and a matching
// memory space; both invalid when the library refuses.
struct SliceSpaces {
    H5Id file;
    H5Id memory;
};

// The handles are moved into the result only after both steps succeed, so testing one of them is
// enough to know that both are valid.
SliceSpaces select_slice(hid_t dataset, hsize_t offset, hsize_t count) {
    SliceSpaces spaces;
    H5Id fspace(H5Dget_space(dataset));
    if (!fspace) return spaces;
    const hsize_t start[1] = {offset};
    const hsize_t n[1] = {count};
    if (H5Sselect_hyperslab(fspace.get(), H5S_SELECT_SET, start, nullptr, n, nullptr) < 0) return spaces;
    H5Id mspace(H5Screate_simple(1, n, nullptr));
    if (!mspace) return spaces;
    spaces.file = std::move(fspace);
    spaces.memory = std::move(mspace);
    return spaces;
}

}  // namespace

// out must have room for count elements of mem_type. The library converts from the stored type,
// which is how timestamps of any numeric type arrive as double.
herr_t read_slice(hid_t dataset, hid_t mem_type, void* out, hsize_t offset, hsize_t count) {
    const SliceSpaces spaces = select_slice(dataset, offset, count);
    if (!spaces.memory) return -1;
    return H5Dread(dataset, mem_type, spaces.memory.get(), spaces.file.get(), H5P_DEFAULT, out);
}

herr_t write_slice(hid_t dataset, hid_t mem_type, const void* data, hsize_t offset, hsize_t count) {
    const SliceSpaces spaces = select_slice(dataset, offset, count);
    if (!spaces.memory) return -1;
    return H5Dwrite(dataset, mem_type, spaces.memory.get(), spaces.file.get(), H5P_DEFAULT, data);
}

bool link_exists(hid_t loc, const std::string& name) {
    quiet_hdf5_errors();
    // Confirms the link, not its target: a dangling soft link also exists, so opening it can still
    // fail.
    return H5Lexists(loc, name.c_str(), H5P_DEFAULT) > 0;
}

void write_double_attribute(hid_t loc, const char* name, double value) {
    quiet_hdf5_errors();
    const std::string what = std::string("cannot write attribute ") + name;
    H5Id space = checked(H5Screate(H5S_SCALAR), what);
    // The stored form is little-endian 64-bit whatever the host, and the write converts from the
    // native double. Creation fails if the attribute is already there.
    H5Id attr = checked(H5Acreate2(loc, name, H5T_IEEE_F64LE, space.get(), H5P_DEFAULT, H5P_DEFAULT), what);
    checked(H5Awrite(attr.get(), H5T_NATIVE_DOUBLE, &value), what);
}

void write_string_attribute(hid_t loc, const char* name, const std::string& value) {
    quiet_hdf5_errors();
    const std::string what = std::string("cannot write attribute ") + name;
    H5Id type = checked(H5Tcopy(H5T_C_S1), what);
    checked(H5Tset_size(type.get(), H5T_VARIABLE), what);
    checked(H5Tset_cset(type.get(), H5T_CSET_UTF8), what);
    H5Id space = checked(H5Screate(H5S_SCALAR), what);
    H5Id attr = checked(H5Acreate2(loc, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), what);
    // For a variable-length string the library expects the address of a char pointer, not the
    // characters. The text ends at its first NUL byte.
    const char* text = value.c_str();
    checked(H5Awrite(attr.get(), type.get(), &text), what);
}

std::optional<double> read_double_attribute(hid_t loc, const char* name) {
    H5Id attr = open_attribute(loc, name);
    if (!attr || !single_element(attr.get())) return std::nullopt;
    H5Id type(H5Aget_type(attr.get()));
    if (!type) return std::nullopt;
    H5T_class_t cls = H5Tget_class(type.get());
    // Integer attributes are accepted and converted to double; other classes count as absent.
    if (cls != H5T_FLOAT && cls != H5T_INTEGER) return std::nullopt;
    double value = 0.0;
    if (H5Aread(attr.get(), H5T_NATIVE_DOUBLE, &value) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> read_string_attribute(hid_t loc, const char* name) {
    H5Id attr = open_attribute(loc, name);
    if (!attr || !single_element(attr.get())) return std::nullopt;
    H5Id type(H5Aget_type(attr.get()));
    if (!type || H5Tget_class(type.get()) != H5T_STRING) return std::nullopt;

    H5Id mem(H5Tcopy(H5T_C_S1));
    if (!mem) return std::nullopt;
    // The memory type takes over the file's character set, because HDF5 does not convert between
    // ASCII and UTF-8 strings.
    H5Tset_cset(mem.get(), H5Tget_cset(type.get()));

    if (H5Tis_variable_str(type.get()) > 0) {
        H5Tset_size(mem.get(), H5T_VARIABLE);
        char* text = nullptr;
        if (H5Aread(attr.get(), mem.get(), &text) < 0) {
            H5Eclear2(H5E_DEFAULT);
            return std::nullopt;
        }
        // The library allocated this text, so it is copied first and then returned through
        // H5free_memory. A null pointer reads as an empty string.
        std::string value = text ? std::string(text) : std::string();
        if (text) H5free_memory(text);
        return value;
    }

    size_t size = H5Tget_size(type.get());
    // The size is declared by the file, so it is bounded before a buffer of that length is
    // allocated.
    if (size == 0 || size > MAX_FIXED_STRING) return std::nullopt;
    H5T_str_t pad = H5Tget_strpad(type.get());
    H5Tset_size(mem.get(), size);
    // Null padding lets all size bytes hold text. With a null-terminated memory type the last byte
    // would be the terminator, and a full "ABCD" of size 4 would lose its D.
    H5Tset_strpad(mem.get(), H5T_STR_NULLPAD);
    std::string buffer(size, '\0');
    if (H5Aread(attr.get(), mem.get(), buffer.data()) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return std::nullopt;
    }
    size_t end = buffer.find('\0');
    if (end != std::string::npos) buffer.resize(end);
    // Trailing spaces are padding only if the file's type says so; "ab  " then becomes "ab" and a
    // text of spaces alone becomes empty. For other padding they are kept as content.
    if (pad == H5T_STR_SPACEPAD) {
        size_t last = buffer.find_last_not_of(' ');
        buffer.resize(last == std::string::npos ? 0 : last + 1);
    }
    return buffer;
}

}  // namespace kelvara::storage
