#pragma once
// The capture storage package in one include: the writer and its messages,
// the reader interface, the HDF5 readers, the opening of recordings and the
// CSV writer.
#include "core/storage/capture_check.h"
#include "core/storage/capture_messages.h"
#include "core/storage/capture_naming.h"
#include "core/storage/capture_reader.h"
#include "core/storage/csv_export.h"
#include "core/storage/factory.h"
#include "core/storage/file_reader.h"
#include "core/storage/hdf5_writer.h"
#include "core/storage/stitched_reader.h"
#include "core/storage/ulvero_reader.h"
