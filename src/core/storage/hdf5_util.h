#pragma once
// Small RAII layer over the HDF5 C API shared by the capture writer and the
// capture readers: owned identifiers, quiet error handling with readable
// error texts, and typed attribute access.
#include "shared/program/errors.h"

#include <hdf5.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvara::storage {

// A capture file could not be created, opened, read or written. The text is
// fit for the user: what failed, on which file, and the library's reason.
class CaptureError : public Error {
public:
    using Error::Error;
};

// Turns off the library's automatic printing of its error stack for the
// calling thread (the stack is per thread). Cheap after the first call.
void quiet_hdf5_errors();

// The current thread's HDF5 error stack as one line ("unable to open file;
// file signature not found"), or "unknown HDF5 error" when it is empty.
std::string hdf5_error_text();

// Throws CaptureError with "<what>: <library reason>".
[[noreturn]] void throw_hdf5_error(const std::string& what);

// An owned HDF5 identifier, closed with the function that matches its kind.
class H5Id {
public:
    H5Id() = default;
    explicit H5Id(hid_t id) : id_(id) {}
    ~H5Id() { reset(); }
    H5Id(H5Id&& other) noexcept : id_(other.release()) {}
    H5Id& operator=(H5Id&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = other.release();
        }
        return *this;
    }
    H5Id(const H5Id&) = delete;
    H5Id& operator=(const H5Id&) = delete;

    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }
    explicit operator bool() const { return valid(); }
    hid_t release() {
        hid_t id = id_;
        id_ = H5I_INVALID_HID;
        return id;
    }
    // Closes the identifier; returns false when the library reports a failure.
    bool reset();

private:
    hid_t id_ = H5I_INVALID_HID;
};

// Checks an identifier returned by the library; throws CaptureError(what) on failure.
H5Id checked(hid_t id, const std::string& what);
// Checks a status returned by the library; throws CaptureError(what) on failure.
void checked(herr_t status, const std::string& what);

// One-dimensional datasets.
// Length of a one-dimensional dataset; absent for any other shape.
std::optional<hsize_t> length_1d(hid_t dataset);
// Reads count elements from offset into out, in the memory type.
herr_t read_slice(hid_t dataset, hid_t mem_type, void* out, hsize_t offset, hsize_t count);
// Writes count elements of the memory type at [offset, offset + count).
herr_t write_slice(hid_t dataset, hid_t mem_type, const void* data, hsize_t offset, hsize_t count);

// Does a link of that name exist directly under the location?
bool link_exists(hid_t loc, const std::string& name);

// Attributes.
void write_double_attribute(hid_t loc, const char* name, double value);
// A variable-length UTF-8 string attribute.
void write_string_attribute(hid_t loc, const char* name, const std::string& value);
// A numeric scalar attribute read as double; absent when missing or not numeric.
std::optional<double> read_double_attribute(hid_t loc, const char* name);
// A string attribute in variable- or fixed-length form; absent when missing or
// not a string. Fixed-length text ends at its first NUL (or trailing spaces when
// space-padded).
std::optional<std::string> read_string_attribute(hid_t loc, const char* name);

}  // namespace kelvara::storage
