/*
 * Reads datasets back through plain HDF5 calls, and runs shell commands while capturing their
 * standard output.
 */
#include "capture_test_util.h"

#include "core/storage/hdf5_util.h"

#include <cstdio>
#include <sys/wait.h>

namespace kelvara::storage::test {

std::vector<double> read_doubles(const std::filesystem::path& file, const std::string& dataset) {
    quiet_hdf5_errors();
    H5Id f = checked(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), "open " + file.string());
    H5Id d = checked(H5Dopen2(f.get(), dataset.c_str(), H5P_DEFAULT), "open " + dataset);
    H5Id space = checked(H5Dget_space(d.get()), "space");
    // Room for one dimension only, so the dataset must be one-dimensional; a higher rank would
    // write past n.
    hsize_t n = 0;
    H5Sget_simple_extent_dims(space.get(), &n, nullptr);
    std::vector<double> out(n);
    // The library converts whatever type is stored to double. An empty dataset skips the read and
    // returns an empty vector.
    if (n > 0) checked(H5Dread(d.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()), "read");
    return out;
}

std::string run_command(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // Reached after end of output, so the command is not cut off while writing. A command ended by
    // a signal gives -1.
    int rc = ::pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

}  // namespace kelvara::storage::test
